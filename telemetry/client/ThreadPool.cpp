#include "ThreadPool.h"

#include <algorithm>
#include <cstdlib>

#include "Clock.h"
#include "UploadRequest.h"

namespace Telemetry {

namespace {

// The started pools. Heap-held and never destroyed, so the exit handler can still use it.
struct Registry {
    std::mutex mutex;
    std::vector<ThreadPool*> pools;
    bool exitHandlerInstalled = false;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

thread_local ThreadPool* currentPool = nullptr;

} // namespace

ThreadPool::~ThreadPool()
{
    shutdown();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.pools.erase(std::remove(r.pools.begin(), r.pools.end(), this), r.pools.end());
}

void ThreadPool::start(int n)
{
    if (n <= 0)
        return;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (std::find(r.pools.begin(), r.pools.end(), this) == r.pools.end())
            r.pools.push_back(this);
        if (!r.exitHandlerInstalled) {
            // Exit handlers run newest first. Registered after the library's static objects were built, and
            // after the transfer and TLS libraries registered theirs, so that no task is still running (in
            // the middle of a TLS handshake, say) when any of them tears its state down.
            initTransfers();
            std::atexit(&ThreadPool::shutdownAll);
            r.exitHandlerInstalled = true;
        }
    }
    for (int i = 0; i < n; ++i)
        workers.emplace_back(&ThreadPool::workerLoop, this);
}

void ThreadPool::push(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> state(stateMutex);
        if (stopped)
            return;
        tasks.push(std::move(task));
    }
    condition.notify_all();
}

void ThreadPool::workerLoop()
{
    currentPool = this;
    for (;;) {
        std::lock_guard<std::mutex> run(poolMutex);
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> state(stateMutex);
            condition.wait(state, [this] { return stopped || tasks.size() > 0; });
            if (stopped)
                return;
            task = tasks.front();
            tasks.pop();
        }
        task();
    }
}

bool ThreadPool::sleepFor(std::chrono::nanoseconds d)
{
    std::unique_lock<std::mutex> state(stateMutex);
    return !Talvo::Clock::waitFor(condition, state, d, [this] { return stopped; });
}

bool ThreadPool::isStopped()
{
    std::lock_guard<std::mutex> state(stateMutex);
    return stopped;
}

bool ThreadPool::currentIsStopped()
{
    return currentPool && currentPool->isStopped();
}

void ThreadPool::shutdown()
{
    {
        std::lock_guard<std::mutex> state(stateMutex);
        stopped = true;
    }
    condition.notify_all();
    tasks.clear();
    for (std::thread& worker : workers) {
        if (!worker.joinable())
            continue;
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

void ThreadPool::shutdownAll()
{
    std::vector<ThreadPool*> pools;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        pools = r.pools;
    }
    // Stop every pool before joining any: a pass on one pool may wait for a send queued on another, and
    // the dropped sends break their futures instead of holding the join up.
    for (ThreadPool* pool : pools) {
        {
            std::lock_guard<std::mutex> state(pool->stateMutex);
            pool->stopped = true;
        }
        pool->condition.notify_all();
        pool->tasks.clear();
    }
    for (ThreadPool* pool : pools)
        pool->shutdown();
}

} // namespace Telemetry
