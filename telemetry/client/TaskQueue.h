#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace Telemetry {

// First-in-first-out queue of tasks; each operation holds the queue's own lock for its duration only.
class TaskQueue {
public:
    void push(std::function<void()> task);
    std::function<void()> front();
    void pop();
    size_t size();
    void clear();

private:
    std::deque<std::function<void()>> tasks;
    std::mutex mutex;
};

} // namespace Telemetry
