/*
 * Checks the scalable clock: a factor under which sleeps pass quickly in real time while clock
 * time advances in full, and a stepped mode in which time moves only through sleeps. It also
 * covers condition waits timed in clock time and a system-time shift that moves only the wall
 * clock. The factor is shared by every thread, so the scoped setters restore the earlier value,
 * and several tests end by checking that it is back to 1.
 */
#include "Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <functional>

using namespace std::chrono_literals;
using Talvo::Clock;

TEST(Clock, ScaledSleepIsShortInRealTimeAndFullInClockTime)
{
    // 10 ms of real time: the bound leaves a busy machine seconds, and an unscaled sleep of 10 s still fails it.
    Talvo::ScopedClockFactor scale(1000.0);
    const auto realStart = std::chrono::steady_clock::now();
    const auto clockStart = Clock::steadyNow();
    // At factor 1000 these 10 s of clock time take about 10 ms of real time.
    Clock::sleepFor(10s);
    const auto realElapsed = std::chrono::steady_clock::now() - realStart;
    const auto clockElapsed = Clock::steadyNow() - clockStart;
    EXPECT_GE(clockElapsed, 10s);
    EXPECT_LT(realElapsed, 5s);
    EXPECT_DOUBLE_EQ(Clock::factor(), 1000.0);
}

TEST(Clock, StaysMonotonicAcrossFactorChanges)
{
    auto last = Clock::steadyNow();
    auto lastSystem = Clock::now();
    for (double f : {1.0, 50.0, 1.0, 200.0, 3.0, 1.0}) {
        // Set without a scope, so the list ends at 1.0 to leave later tests unscaled.
        Clock::setFactor(f);
        const auto t = Clock::steadyNow();
        const auto s = Clock::now();
        // Neither clock may go backwards when the factor changes.
        EXPECT_GE(t, last);
        EXPECT_GE(s, lastSystem);
        last = t;
        lastSystem = s;
    }
    EXPECT_DOUBLE_EQ(Clock::factor(), 1.0);
}

TEST(Clock, ScopedFactorRestoresThePreviousSpeed)
{
    {
        Talvo::ScopedClockFactor outer(10.0);
        {
            Talvo::ScopedClockFactor inner(100.0);
            EXPECT_DOUBLE_EQ(Clock::factor(), 100.0);
        }
        EXPECT_DOUBLE_EQ(Clock::factor(), 10.0);
    }
    EXPECT_DOUBLE_EQ(Clock::factor(), 1.0);
    // At factor 1 the conversion to real time leaves the duration unchanged.
    EXPECT_EQ(Clock::toReal(5ms), std::chrono::nanoseconds(5ms));
}

TEST(Clock, SteppedClockMovesOnlyBySleepsAndRunsOnAfterwards)
{
    const auto before = Clock::steadyNow();
    {
        Talvo::ScopedSteppedClock stepped;
        const auto start = Clock::steadyNow();
        const auto wallStart = Clock::now();
        std::this_thread::sleep_for(2ms); // real time passes, clock time does not
        EXPECT_EQ(Clock::steadyNow(), start);
        // In stepped mode a sleep moves the clock by its full length without waiting for it.
        Clock::sleepFor(1h);
        Clock::sleepFor(250ms);
        EXPECT_EQ(Clock::steadyNow() - start, 1h + 250ms);
        EXPECT_EQ(Clock::now() - wallStart, 1h + 250ms);
        // A deadline already passed moves nothing.
        Clock::sleepUntil(start + 1h);
        // start + 1h is already behind the clock.
        EXPECT_EQ(Clock::steadyNow() - start, 1h + 250ms);
    }
    // Leaving stepped mode keeps the time gained instead of jumping back.
    EXPECT_GE(Clock::steadyNow(), before + 1h + 250ms);
    const auto real = std::chrono::steady_clock::now();
    const auto after = Clock::steadyNow();
    Clock::sleepFor(2ms);
    EXPECT_GE(std::chrono::steady_clock::now() - real, 2ms) << "the clock runs with real time again";
    EXPECT_GE(Clock::steadyNow() - after, 2ms);
    EXPECT_DOUBLE_EQ(Clock::factor(), 1.0);
}

TEST(Clock, ConditionWaitTimesOutInClockTimeAndSeesThePredicate)
{
    Talvo::ScopedClockFactor scale(500.0);
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;

    std::unique_lock<std::mutex> lock(m);
    const auto start = Clock::steadyNow();
    // The predicate stays false, so the wait spends its whole second of clock time, about 2 ms of
    // real time at factor 500, and returns false.
    EXPECT_FALSE(Clock::waitFor(cv, lock, 1s, [&] { return flag; }));
    EXPECT_GE(Clock::steadyNow() - start, 1s);

    // The setter can take m only while waitFor has released it during the wait.
    std::thread setter([&] {
        Clock::sleepFor(100ms);
        std::lock_guard<std::mutex> g(m);
        flag = true;
        cv.notify_all();
    });
    // Returns true once the predicate holds, long before the hour runs out.
    EXPECT_TRUE(Clock::waitFor(cv, lock, 1h, [&] { return flag; }));
    lock.unlock();
    setter.join();
}

TEST(Clock, ThreadsShareOneScaledTimeline)
{
    Talvo::ScopedClockFactor scale(20.0);
    std::atomic<int> order{0};
    std::atomic<int> ready{0};
    int firstSeen = -1;
    int secondSeen = -1;
    // Both threads start sleeping together; the one that sleeps less clock time wakes first, whatever
    // their start order. The gap (1 s against 60 s of clock time, 50 ms against 3 s of real time) leaves
    // seconds to a busy machine that holds the first sleeper back.
    auto sleeper = [&](std::chrono::seconds d, int& seen) {
        ready.fetch_add(1);
        // Spins until both threads are in, so the two sleeps start together.
        while (ready.load() < 2)
            std::this_thread::yield();
        Clock::sleepFor(d);
        seen = order.fetch_add(1);
    };
    // The longer sleeper is started first, so start order cannot decide who wakes first.
    std::thread late(sleeper, 60s, std::ref(secondSeen));
    std::thread early(sleeper, 1s, std::ref(firstSeen));
    late.join();
    early.join();
    EXPECT_EQ(firstSeen, 0);
    EXPECT_EQ(secondSeen, 1);
}

TEST(Clock, ASystemTimeShiftMovesOnlyTheWallClockAndSurvivesAFactorChange)
{
    const auto wallBefore = Clock::now();
    const auto steadyBefore = Clock::steadyNow();
    Clock::shiftSystemTime(-1h);
    EXPECT_LT(Clock::now(), wallBefore - 59min);
    // The steady clock ignores the shift.
    EXPECT_GE(Clock::steadyNow(), steadyBefore);
    EXPECT_LT(Clock::steadyNow(), steadyBefore + 1min);
    {
        Talvo::ScopedClockFactor scale(10.0);
        EXPECT_LT(Clock::now(), wallBefore - 59min);
    }
    // Shifting back by the same amount restores the wall clock.
    Clock::shiftSystemTime(1h);
    EXPECT_GE(Clock::now(), wallBefore);
    EXPECT_LT(Clock::now(), wallBefore + 1min);
    EXPECT_DOUBLE_EQ(Clock::factor(), 1.0);
}
