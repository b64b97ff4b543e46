#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Talvo {

// The one clock of the engine, the application and the simulated devices. Every wait, poll and
// timeout goes through it, so that tests can make time run faster for every thread at once while the
// order of events between threads stays the same. Production runs on the real clock (factor 1).
class Clock {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    static SystemTime now();
    static SteadyTime steadyNow();
    static void sleepFor(Duration d);
    static void sleepUntil(SteadyTime deadline);

    // How long a wait of clock time d lasts in real time (for waits the clock cannot make itself:
    // condition variables, poll(), socket and transfer time-outs).
    static Duration toReal(Duration d);

    // Current speed-up factor; 1 on the real clock.
    static double factor();

    // Waits on a condition variable for clock time d; returns pred() as std::condition_variable does.
    template <class Predicate>
    static bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration d, Predicate pred)
    {
        const SteadyTime deadline = steadyNow() + d;
        while (!pred()) {
            const Duration left = deadline - steadyNow();
            if (left <= Duration::zero())
                return pred();
            cv.wait_for(lock, toReal(left));
        }
        return true;
    }

    // Makes clock time run `factor` times faster than real time from now on (factor >= 1 in tests;
    // 1 restores the real speed). Clock readings stay monotonic across the change.
    static void setFactor(double factor);
    // Test helper: moves every reading of the system clock by d at once, as setting the date does; the
    // steady clock runs on unchanged.
    static void stepSystemClock(Duration d);
};

// Test helper: a scaled clock for the lifetime of the object, the previous speed restored afterwards.
class ScopedClockFactor {
public:
    explicit ScopedClockFactor(double factor);
    ~ScopedClockFactor();
    ScopedClockFactor(const ScopedClockFactor&) = delete;
    ScopedClockFactor& operator=(const ScopedClockFactor&) = delete;

private:
    double m_previous;
};

} // namespace Talvo
