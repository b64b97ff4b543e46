#include "RunLoop.h"

namespace platform {

void RunLoop::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_all();
}

RunLoop::RunResult RunLoop::runFor(Talvo::Clock::Duration slice)
{
    const auto deadline = Talvo::Clock::steadyNow() + slice;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopRequested) {
            m_stopRequested = false;
            return RunResult::Stopped;
        }
        if (!m_queue.empty()) {
            auto work = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            work();
            // Work may hold what releases into other locks (the registry's): let it go before relocking.
            work = nullptr;
            lock.lock();
            // The slice ends at its deadline even with work queued: that work waits for the next run,
            // so whoever turns the loop in slices can stop between two pieces of work.
            if (Talvo::Clock::steadyNow() >= deadline && !m_stopRequested)
                return RunResult::TimedOut;
            continue;
        }
        const auto left = deadline - Talvo::Clock::steadyNow();
        if (left <= Talvo::Clock::Duration::zero())
            return RunResult::TimedOut;
        Talvo::Clock::waitFor(m_wake, lock, left, [this] { return m_stopRequested || !m_queue.empty(); });
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
}

std::size_t RunLoop::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

} // namespace platform
