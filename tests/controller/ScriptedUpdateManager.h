#pragma once

#include <atomic>
#include <string>
#include <vector>

// What the scripted engine does at the next device reports.
namespace scripted {

extern std::atomic<bool> throwOnReport;
extern std::atomic<int> reports; // begun
extern std::atomic<int> finishedReports;
extern std::atomic<bool> holdReports; // a report waits while it is set
extern std::string reportText; // set only while no report runs
extern std::vector<const char*> deviceList; // the supported-device list; empty gives none
extern std::atomic<bool> listedDuringReport; // the list was asked for while a report ran

} // namespace scripted
