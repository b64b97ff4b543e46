#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Event.h"
#include "ThreadPool.h"

namespace Telemetry {

class TelemetryClientDatabase;

// Gives every row the service refused one more try, on its own schedule, and then removes it. A row is
// removed once its try has happened (an answer of any status, a time-out or a transport failure all count),
// never before: a try still queued at exit leaves the row for the next run of the program.
class DeleteFailedEventTask {
public:
    static DeleteFailedEventTask* getInstance();

    // Queues the next run, one `retry.failed.interval` from now.
    void runTask();
    void deleteEvents();
    void processFailedEvents(std::vector<Event> rows, bool stream);

private:
    DeleteFailedEventTask();

    void rowTried(const Event& row, bool stream);

    std::shared_ptr<TelemetryClientDatabase> database;
    Json::Value properties;
    ThreadPool sendPool;
    ThreadPool schedulerPool;
    std::mutex inFlightMutex;
    std::set<std::pair<bool, int>> inFlight; // (stream table, row id) whose try has not happened yet
};

} // namespace Telemetry
