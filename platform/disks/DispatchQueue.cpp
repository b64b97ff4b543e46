/*
 * Runs a RunLoop on the queue's own thread until the destructor sets m_stopping and stops the
 * loop. async posts to that loop, and drain waits on a promise posted behind earlier work.
 */
#include "DispatchQueue.h"

#include <chrono>
#include <future>

namespace platform::disks {

DispatchQueue::DispatchQueue()
    : m_thread([this] {
        while (!m_stopping.load())
            m_loop.runFor(std::chrono::hours(1));
    })
{
}

DispatchQueue::~DispatchQueue()
{
    m_stopping.store(true);
    m_loop.stop();
    m_thread.join();
}

DispatchQueue& DispatchQueue::globalHighPriority()
{
    static DispatchQueue queue;
    return queue;
}

void DispatchQueue::async(std::function<void()> work)
{
    m_loop.post(std::move(work));
}

void DispatchQueue::drain()
{
    // Waiting on the queue's own thread would never finish, because the posted work cannot run
    // until this returns.
    if (onQueue())
        return;
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    m_loop.post([&done] { done.set_value(); });
    ran.wait();
}

bool DispatchQueue::onQueue() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

} // namespace platform::disks
