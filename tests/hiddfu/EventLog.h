#pragma once

#include "Clock.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What observers reported, and on which threads; tests wait on it with the engine clock.
class EventLog {
public:
    void add(std::string event)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(std::move(event));
            m_threads.push_back(std::this_thread::get_id());
        }
        m_changed.notify_all();
    }

    // Waits until at least n events came; returns all of them.
    std::vector<std::string> waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Talvo::Clock::waitFor(m_changed, lock, limit, [&] { return m_events.size() >= n; });
        return m_events;
    }

    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
};
