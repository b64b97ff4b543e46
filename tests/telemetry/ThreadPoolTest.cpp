/*
 * Tests the task pool: start gives it worker threads, enqueue takes a callable with its arguments
 * and returns a future of its result, and shutdown stops it. The tests expect tasks to run one at
 * a time in the order enqueued, even with several threads. Results and exceptions arrive through
 * the futures. Queued work is dropped with a broken promise at shutdown or after it. sleepFor
 * follows the engine clock and ends early, returning false, when the pool stops.
 */
#include <atomic>
#include <exception>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Clock.h"
#include "TelemetryTestSupport.h"
#include "ThreadPool.h"

using Telemetry::ThreadPool;

TEST(TelemetryThreadPool, ManyProducersEveryTaskOnceInOrderNeverTwoAtATime)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 400;
    ThreadPool pool;
    // Four threads, yet the test expects no two tasks to overlap and each producer's tasks to run
    // in the order it enqueued them.
    pool.start(4);

    std::atomic<int> running { 0 };
    std::atomic<int> overlaps { 0 };
    std::vector<std::vector<int>> seen(kProducers); // written only by tasks, which never overlap
    std::vector<std::vector<std::future<void>>> futures(kProducers);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                futures[p].push_back(pool.enqueue(
                    [&](int producer, int seq) {
                        // fetch_add returns the earlier value, so anything other than 0 means
                        // another task was still inside.
                        if (running.fetch_add(1) != 0)
                            overlaps.fetch_add(1);
                        seen[producer].push_back(seq);
                        running.fetch_sub(1);
                    },
                    p, i));
            }
        });
    }
    for (auto& t : producers)
        t.join();
    // Each get waits for its task, so all 1600 tasks have run before the checks.
    for (auto& list : futures)
        for (auto& f : list)
            f.get();

    EXPECT_EQ(overlaps.load(), 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerProducer)) << "producer " << p;
        for (int i = 0; i < kPerProducer; ++i)
            ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(TelemetryThreadPool, ResultsAndExceptionsComeThroughFutures)
{
    // Kept until the pool has joined its threads, so that the exception is freed on this thread: its reference
    // count lives in the C++ runtime, where a thread sanitizer cannot see it order a worker's release after our
    // reads of the exception.
    std::exception_ptr caught;
    ThreadPool pool;
    pool.start(2);
    // Arguments are forwarded to the callable: 2 + 40L gives a long 42.
    auto sum = pool.enqueue([](int a, long b) { return a + b; }, 2, 40L);
    auto failing = pool.enqueue([]() -> int { throw std::runtime_error("refused"); });
    // Queued after a throwing task, it still runs: the exception ends only the task that threw it.
    auto after = pool.enqueue([] { return std::string("still running"); });
    EXPECT_EQ(sum.get(), 42L);
    try {
        failing.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        caught = std::current_exception();
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_EQ(after.get(), "still running");
}

TEST(TelemetryThreadPool, TaskQueuesItsSuccessorOnItsOwnPool)
{
    ThreadPool pool;
    pool.start(1);
    std::vector<int> order;
    // With a single thread, the task queues its successor and returns its future. The successor
    // can only run after this task ends, so the order is 1 then 2, and enqueue called from inside
    // a task must not wait on the worker.
    auto first = pool.enqueue([&] {
        auto next = pool.enqueue([&] { order.push_back(2); });
        order.push_back(1);
        return next;
    });
    first.get().get();
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(TelemetryThreadPool, WithoutThreadsNothingRunsAndShutdownBreaksThePromise)
{
    ThreadPool pool;
    pool.start(0);
    std::atomic<bool> ran { false };
    auto f = pool.enqueue([&] { ran = true; });
    pool.shutdown();
    // With no thread the task never ran; shutdown drops it, and its future reports the broken
    // promise as std::future_error.
    EXPECT_THROW(f.get(), std::future_error);
    EXPECT_FALSE(ran.load());
    // A stopped pool refuses new work the same way instead of leaving a future that never becomes ready.
    auto late = pool.enqueue([] { return 1; });
    EXPECT_THROW(late.get(), std::future_error);
}

TEST(TelemetryThreadPool, ShutdownWaitsForTheRunningTaskAndDropsTheQueue)
{
    ThreadPool pool;
    pool.start(3);
    std::promise<void> started;
    std::atomic<bool> finished { false };
    auto longTask = pool.enqueue([&] {
        started.set_value();
        Talvo::Clock::sleepFor(std::chrono::milliseconds(50));
        finished = true;
    });
    // Since tasks run one at a time, this one is still queued while the first sleeps, so shutdown
    // drops it.
    auto queued = pool.enqueue([] { return 7; });
    // Makes sure the first task is running before shutdown; otherwise it could be dropped as well.
    started.get_future().wait();
    pool.shutdown();
    EXPECT_TRUE(finished.load());
    longTask.get();
    EXPECT_THROW(queued.get(), std::future_error);
}

TEST(TelemetryThreadPool, LongSleepOfATaskEndsAtShutdown)
{
    ThreadPool pool;
    pool.start(1);
    std::promise<void> started;
    auto sleeper = pool.enqueue([&] {
        started.set_value();
        return pool.sleepFor(std::chrono::minutes(10));
    });
    started.get_future().wait();
    pool.shutdown(); // would take ten minutes if the sleep could not be interrupted
    // False: the sleep ended because the pool stopped.
    EXPECT_FALSE(sleeper.get());
}

TEST(TelemetryThreadPool, SleepRunsOnTheEngineClock)
{
    // Runs the engine clock 1000 times faster, so sleepFor's ten minutes pass in 0.6 s and it
    // returns true.
    Talvo::ScopedClockFactor fast(1000.0);
    ThreadPool pool;
    pool.start(1);
    // Ten clock minutes last 0.6 s of real time.
    auto sleeper = pool.enqueue([&] { return pool.sleepFor(std::chrono::minutes(10)); });
    EXPECT_TRUE(sleeper.get());
}

TEST(TelemetryThreadPool, ExitStopsEveryPoolAndWaitsForItsRunningTasks)
{
    const std::string dir = telemetrytest::freshDir("pool-exit");
    const std::string working = dir + "/working";
    const std::string sleeping = dir + "/sleeping";
    telemetrytest::runIsolated([&] {
        ThreadPool* busy = new ThreadPool; // pools of singletons are never destroyed
        ThreadPool* idle = new ThreadPool;
        busy->start(1);
        idle->start(1);
        std::promise<void> bothStarted[2];
        busy->enqueue([&] {
            bothStarted[0].set_value();
            Talvo::Clock::sleepFor(std::chrono::milliseconds(300));
            std::ofstream(working) << "finished";
        });
        idle->enqueue([&] {
            bothStarted[1].set_value();
            const bool slept = idle->sleepFor(std::chrono::minutes(10));
            std::ofstream(sleeping) << (slept ? "slept" : "stopped");
        });
        // Both tasks are running before exit, so what each writes shows how exit treated it.
        bothStarted[0].get_future().wait();
        bothStarted[1].get_future().wait();
        std::fflush(stdout);
        std::exit(0);
    });
    // Killed with the process instead, both tasks would have left nothing behind.
    std::string text;
    // Read in the parent after the child has exited.
    std::ifstream(working) >> text;
    EXPECT_EQ(text, "finished");
    text.clear();
    std::ifstream(sleeping) >> text;
    EXPECT_EQ(text, "stopped");
}
