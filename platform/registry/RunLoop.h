#pragma once

#include "Clock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// A run loop of our own: work posted from any thread runs on the thread that runs the loop. Registry
// notifications, HID input reports and similar callbacks are delivered through it.
class RunLoop {
public:
    enum class RunResult {
        TimedOut, // the slice passed
        Stopped, // stop() ended the run
    };

    RunLoop() = default;
    // Work still queued is dropped without running.
    ~RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues work for the loop's thread. Safe from any thread, also from inside the loop.
    void post(std::function<void()> work);

    // Runs posted work until `slice` of clock time has passed or stop() is called. Work running when the
    // slice passes finishes; work not started by then stays queued for the next run (a run always starts
    // the first piece of work waiting). A stop() made while the loop was not running ends the next run
    // at once, so a stop is never lost between two slices.
    RunResult runFor(Talvo::Clock::Duration slice);

    void stop();

    // Work queued and not yet run.
    std::size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopRequested = false;
};

} // namespace platform
