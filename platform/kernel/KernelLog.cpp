/*
 * Formats printf-style kernel lines and appends them to one process-wide, mutex-guarded list that
 * tests copy, clear or search. The echo switch is read from the environment once, when the state
 * is first used.
 */
#include "KernelLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kernel {

namespace {

struct LogState {
    std::mutex lock;
    std::vector<std::string> messages;
    bool echo = std::getenv("QUENLOW_KERNEL_LOG_ECHO") != nullptr;
};

LogState& state()
{
    static LogState s;
    return s;
}

// Keeps memory bounded in long runs; tests clear the log long before this.
constexpr std::size_t kMaxMessages = 100000;

} // namespace

void KernelLog::write(const char* format, ...)
{
    // One formatting pass into a line-sized buffer; only a longer line is formatted a second time.
    char line[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // vsnprintf consumes args, so the second pass formats from the copy made above. A
    // 300-character line returns 300, does not fit the 256-byte buffer, and is formatted again
    // into a string sized 300 plus its terminator. A zero or negative result leaves the text
    // empty, and that empty line is still stored.
    const int needed = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::string text;
    if (needed > 0 && static_cast<std::size_t>(needed) < sizeof line) {
        text.assign(line, static_cast<std::size_t>(needed));
    } else if (needed > 0) {
        text.assign(static_cast<std::size_t>(needed), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, copy);
    }
    va_end(copy);

    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.echo)
        std::fputs(text.c_str(), stderr);
    // At 100000 stored lines the oldest 50000 are dropped, so a long run keeps the newest half.
    if (s.messages.size() >= kMaxMessages)
        s.messages.erase(s.messages.begin(), s.messages.begin() + kMaxMessages / 2);
    s.messages.push_back(std::move(text));
}

std::vector<std::string> KernelLog::messages()
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.messages;
}

void KernelLog::clear()
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messages.clear();
}

bool KernelLog::contains(const std::string& text)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& m : s.messages) {
        if (m.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace kernel
