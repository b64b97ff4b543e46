#pragma once

#include <map>
#include <utility>
#include <vector>

#include "Event.h"

namespace Telemetry {

// Counts the 503 and 504 answers of each stored row and deletes a row once it has failed too often. The
// counts are kept per table and row: SQLite hands a deleted row's id to the next row, which must start
// from nothing.
class DBUtils {
public:
    // Reads the maximum from the client's current configuration.
    static void eventRetryCountTracker(std::vector<Event> events, bool stream);
    // The same with a given maximum (the configuration never yields one below 1).
    static void eventRetryCountTracker(std::vector<Event> events, bool stream, int max);
    static void deleteListOfEventsCrossedRetryCountMax(bool stream);
    // Forgets the counts of rows that left the store.
    static void deleteEventsInRetryCountMap(std::vector<Event> events, bool stream);

    // The current count of a row, 0 when it has none.
    static int retryCount(int id, bool stream);
};

} // namespace Telemetry
