#pragma once

#include <atomic>
#include <string>

// What the scripted engine does at the next device reports.
namespace scripted {

extern std::atomic<bool> throwOnReport;
extern std::atomic<int> reports; // begun
extern std::atomic<int> finishedReports;
extern std::atomic<bool> holdReports; // a report waits while it is set
extern std::string reportText; // set only while no report runs

} // namespace scripted
