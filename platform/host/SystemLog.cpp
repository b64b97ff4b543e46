/*
 * Records log lines and counts beeps in one mutex-guarded process-wide State, so tests can read
 * back what the application logged and how often it beeped.
 */
#include "SystemLog.h"

#include <mutex>

namespace platform::host {

namespace {

struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
    int beeps = 0;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

void systemLog(const std::string& line)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lines.push_back(line);
}

std::vector<std::string> systemLogLines()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy, so callers can use it without holding the lock.
    return s.lines;
}

void clearSystemLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lines.clear();
    // The beep count is cleared along with the lines.
    s.beeps = 0;
}

void beep()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.beeps;
}

int beepCount()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.beeps;
}

} // namespace platform::host
