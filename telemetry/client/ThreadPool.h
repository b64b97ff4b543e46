#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "TaskQueue.h"

namespace Telemetry {

// A small pool whose tasks run one at a time, in the order queued, however many threads it has: a worker
// holds the pool's run lock from taking a task until the task has returned. Results and exceptions come
// back through the futures. Every started pool is stopped and joined when the process exits, before the
// library's static objects go away.
class ThreadPool {
public:
    ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void start(int n);

    // A task queued on a stopped pool is dropped at once: its future reports a broken promise instead of
    // never becoming ready.
    template <class F, class... Args>
    auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>
    {
        using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
        auto task = std::make_shared<std::packaged_task<Result()>>(
            [f = std::forward<F>(f), tuple = std::make_tuple(std::forward<Args>(args)...)]() mutable -> Result {
                return std::apply(f, std::move(tuple));
            });
        std::future<Result> future = task->get_future();
        push([task]() { (*task)(); });
        return future;
    }

    void shutdown();

    // Sleeps for clock time d unless the pool is stopped first; returns false when it was stopped. The
    // scheduler tasks sleep through this so that a long period never delays the exit.
    bool sleepFor(std::chrono::nanoseconds d);

    bool isStopped();

    // Whether the pool whose worker runs the calling thread has been stopped; false off the pools. Long
    // tasks ask it to give up at exit.
    static bool currentIsStopped();

    // Stops and joins every started pool; run once at process exit.
    static void shutdownAll();

private:
    void push(std::function<void()> task);
    void workerLoop();

    std::vector<std::thread> workers;
    TaskQueue tasks;
    std::condition_variable condition; // idle workers and sleeping tasks wait here, under stateMutex
    std::mutex poolMutex; // the run lock: held while a task runs
    std::mutex stateMutex; // guards `stopped` and the wake-up; never held while a task runs
    bool stopped = false;
};

} // namespace Telemetry
