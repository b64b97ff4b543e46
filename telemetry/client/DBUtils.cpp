/*
 * Keeps, under one mutex, a failure count per (table, row id) and two lists of rows waiting to be
 * deleted, one per table. eventRetryCountTracker counts a failure for each row and moves rows past
 * the maximum to their table's list. deleteListOfEventsCrossedRetryCountMax then removes that
 * list's rows from the store. deleteEventsInRetryCountMap forgets rows that left the store by
 * another way, and retryCount reads one count.
 */
#include "DBUtils.h"

#include <mutex>
#include <string>

#include "TelemetryClient.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"
#include "TelemetryUtils.h"

namespace Telemetry {

namespace {

// Heap-held and never destroyed: a pass may still run on a worker thread while the process exits.
struct RetryState {
    std::mutex mutex;
    std::map<std::pair<bool, int>, int> eventRetryCountMap; // (stream table, row id) -> failures
    std::vector<Event> toBeDeletedEvents;
    std::vector<Event> toBeDeletedKinesisEvent;
};

RetryState& state()
{
    static RetryState* s = new RetryState;
    return *s;
}

} // namespace

void DBUtils::eventRetryCountTracker(std::vector<Event> events, bool stream)
{
    int max = 5;
    if (TelemetryClient* client = TelemetryClient::getInstance())
        max = client->getProperties().get(kEventRetryMax, 5).asInt();
    eventRetryCountTracker(std::move(events), stream, max);
}

void DBUtils::eventRetryCountTracker(std::vector<Event> events, bool stream, int max)
{
    {
        RetryState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const Event& event : events) {
            const auto key = std::make_pair(stream, event.id);
            const auto found = s.eventRetryCountMap.find(key);
            // With max 5, a row's first failure records 1, the next five raise it to 6, and the
            // seventh finds 6 > 5 and moves it to the deletion list; with max 0 it goes on its
            // second failure.
            if (found == s.eventRetryCountMap.end()) {
                s.eventRetryCountMap[key] = 1;
            } else if (found->second > max) {
                (stream ? s.toBeDeletedKinesisEvent : s.toBeDeletedEvents).push_back(event);
                s.eventRetryCountMap.erase(found);
            } else {
                ++found->second;
            }
        }
    }
    // Called after the lock is released, since it takes the mutex itself and then opens the store.
    deleteListOfEventsCrossedRetryCountMax(stream);
}

void DBUtils::deleteListOfEventsCrossedRetryCountMax(bool stream)
{
    RetryState& s = state();
    std::vector<Event> waiting;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Swapping empties the shared list, so a concurrent call cannot pick up and delete the
        // same rows twice.
        waiting.swap(stream ? s.toBeDeletedKinesisEvent : s.toBeDeletedEvents);
    }
    if (waiting.empty())
        return;
    TelemetryClientDatabase database;
    bool opened = false;
    try {
        // Every waiting row is deleted from the file chosen by the first row's request type.
        opened = database.Open(getDatabaseFilePath(waiting.front().request_type));
    } catch (const std::string& error) {
        TelemLogError("DBUtils | deleteListOfEventsCrossedRetryCountMax | %s", error.c_str());
    }
    if (!opened) {
        // Keep the rows for the next attempt rather than deleting through a closed store.
        std::lock_guard<std::mutex> lock(s.mutex);
        auto& list = stream ? s.toBeDeletedKinesisEvent : s.toBeDeletedEvents;
        list.insert(list.begin(), waiting.begin(), waiting.end());
        return;
    }
    database.deleteEvents(waiting, stream);
    database.Close();
}

void DBUtils::deleteEventsInRetryCountMap(std::vector<Event> events, bool stream)
{
    if (events.empty()) {
        TelemLogInfo("DBUtils | deleteEventsInRetryCountMap | No events available to delete");
        return;
    }
    RetryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const Event& event : events)
        s.eventRetryCountMap.erase(std::make_pair(stream, event.id));
}

int DBUtils::retryCount(int id, bool stream)
{
    RetryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.eventRetryCountMap.find(std::make_pair(stream, id));
    return found == s.eventRetryCountMap.end() ? 0 : found->second;
}

} // namespace Telemetry
