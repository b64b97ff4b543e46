#pragma once

#include "registry/Registry.h"

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace Talvo {

// The thread of one hot-plug observer: arms registry notifications on a run loop of its own, turns the
// loop in 10 ms slices and runs the notification callbacks there until stopped. The four observers
// each hold one in their record.
class ObserverThread {
public:
    struct Notification {
        platform::registry::NotificationType type;
        // Makes the matching dictionary; the notification consumes it.
        std::function<platform::Value*()> matching;
        // Runs on the observer thread with the notified entries; they are released afterwards.
        std::function<void(const std::vector<platform::registry::ObjectHandle>&)> callback;
        // Runs once on the observer thread right after arming, before the entries present are drained.
        std::function<void()> afterArming;
    };

    ObserverThread() = default;
    ~ObserverThread();
    ObserverThread(const ObserverThread&) = delete;
    ObserverThread& operator=(const ObserverThread&) = delete;

    // Starts the thread unless it runs; returns whether it runs with every notification armed.
    bool start(std::vector<Notification> notifications);
    // Clears the running flag and waits for the thread to end.
    void stop();

    bool running() const { return m_running; }
    // Set until the thread's first slice has passed; events then are only recorded.
    bool firstPass() const { return m_firstPass; }

private:
    void run(std::vector<Notification> notifications, std::promise<bool> started, std::promise<void> finished);

    std::atomic<bool> m_running { false };
    std::atomic<bool> m_firstPass { true };
    std::future<void> m_finished;
};

} // namespace Talvo
