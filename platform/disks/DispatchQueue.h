#pragma once

#include "registry/RunLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace platform::disks {

// A serial queue with a worker thread of its own: work posted from any thread runs there, in order.
// Disk arbitration delivers its callbacks on such a queue.
class DispatchQueue {
public:
    DispatchQueue();
    // Work still queued is dropped; work that is running finishes first.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // The process-wide high-priority queue, started on first use.
    static DispatchQueue& globalHighPriority();

    void async(std::function<void()> work);
    // Returns once everything posted before the call has run; at once when called on the queue itself.
    void drain();
    bool onQueue() const;
    RunLoop& loop() { return m_loop; }

private:
    RunLoop m_loop;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

} // namespace platform::disks
