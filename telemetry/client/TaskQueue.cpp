#include "TaskQueue.h"

namespace Telemetry {

void TaskQueue::push(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
}

std::function<void()> TaskQueue::front()
{
    std::lock_guard<std::mutex> lock(mutex);
    return tasks.front();
}

void TaskQueue::pop()
{
    std::lock_guard<std::mutex> lock(mutex);
    tasks.pop_front();
}

size_t TaskQueue::size()
{
    std::lock_guard<std::mutex> lock(mutex);
    return tasks.size();
}

void TaskQueue::clear()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(tasks);
    }
    // Dropped tasks are destroyed outside the lock: destroying a queued packaged task breaks its promise,
    // which may wake a thread that queues again.
}

} // namespace Telemetry
