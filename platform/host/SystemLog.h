#pragma once

#include <string>
#include <vector>

// The system log of the platform model: lines that programs send to the system's logging service, and
// the alert sound. Both are recorded so that tests can read them. Process-wide and thread-safe.
namespace platform::host {

void systemLog(const std::string& line);
std::vector<std::string> systemLogLines();
void clearSystemLog();

// The alert sound; counted.
void beep();
int beepCount();

} // namespace platform::host
