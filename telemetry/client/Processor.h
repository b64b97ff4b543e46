#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Event.h"
#include "TelemetryEvent.h"
#include "ThreadPool.h"

namespace Telemetry {

class TelemetryClientDatabase;

// The queued sends of one pass: each request's result with the store rows it carries.
using SentList = std::vector<std::pair<std::future<long>, std::vector<Event>>>;

// What the client hands every accepted event to, and the batch pass the batched processors share.
class Processor {
public:
    virtual int processEvent(std::string requestType, TelemetryEvent event) = 0;
    virtual void flushDB() = 0;

    std::vector<TelemetryEvent> batchPayload(int batchSize, std::vector<Event> rows,
        std::map<int, std::vector<Event>>* batches, std::string requestType, bool stream);

    // One pass over both tables on the calling thread. When `deadline` passes, requests not yet started are
    // not made and those in flight are abandoned; their rows stay waiting for the next pass.
    void processBatchedEvents(int batchSize, std::shared_ptr<TelemetryClientDatabase> database, SentList* sent,
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    void processedEventsHandler(std::shared_ptr<TelemetryClientDatabase> database, SentList* sent, bool stream);

protected:
    Processor();
    ~Processor() = default;

    // A flush waits this long (clock time) for a running pass and makes no request after it; at exit the
    // application waits no longer than this for its whole flush.
    static constexpr std::chrono::seconds kFlushDeadline { 10 };

    // The flush of the batched processors: one pass under the flush deadline.
    void flushWithDeadline(int batchSize, std::shared_ptr<TelemetryClientDatabase> database, SentList* sent);

    // The batched processors' store: opens the file of the configured request type.
    bool openStore(std::shared_ptr<TelemetryClientDatabase>& database);
    // Writes the event on the calling thread: one row per event in stream mode, one per call otherwise.
    void storeEvent(TelemetryClientDatabase& database, const std::string& requestType, const TelemetryEvent& event);
    // Runs one scheduled step; an error is logged and never ends the schedule.
    void runGuarded(const char* what, const std::function<void()>& step);

    Json::Value properties;
    ThreadPool pool;
    std::string processorMode;
    // One pass at a time: a flush waits for a running pass, up to its deadline.
    std::mutex mutex;
    std::condition_variable passEnded;
    bool passRunning = false;

private:
    void queueTable(int batchSize, TelemetryClientDatabase& database, SentList* sent, bool stream,
        std::chrono::steady_clock::time_point deadline);
    // Handles the answers of the sent list in order and takes them off it: all of them when `wait`, otherwise
    // only those that have come.
    void handleAnswers(TelemetryClientDatabase& database, SentList& sent, bool stream, bool wait);
};

// The processors are singletons made on first use and kept until the process ends; a batched one whose store
// did not open is not kept (`usable` says so), and the next call makes another attempt.
template <class T> T* processorInstance(bool (*usable)() = nullptr)
{
    static std::mutex* creation = new std::mutex;
    static T* instance = nullptr;
    std::lock_guard<std::mutex> lock(*creation);
    if (!instance) {
        T* made = new T;
        if (!usable || usable())
            instance = made;
        else
            delete made;
    }
    return instance;
}

} // namespace Telemetry
