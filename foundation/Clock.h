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

    // Moves the system clock (now()) by d, as a user setting the wall clock does; the steady clock is
    // not touched. For tests.
    static void shiftSystemTime(Duration d);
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

// Test helper: for the lifetime of the object the clock stands still but for sleeps, each of which moves
// it to the sleep's end at once; the previous mode is restored afterwards. Clock time is then the sum of
// the sleeps the code asked for, exact whatever the machine's load. Only for code that waits by sleeping:
// a condition wait (waitFor) does not move it, so one that times out never ends.
class ScopedSteppedClock {
public:
    ScopedSteppedClock();
    ~ScopedSteppedClock();
    ScopedSteppedClock(const ScopedSteppedClock&) = delete;
    ScopedSteppedClock& operator=(const ScopedSteppedClock&) = delete;

private:
    bool m_previous;
};

} // namespace Talvo
