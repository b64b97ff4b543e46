#pragma once

#include "IUpdateTask.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Installs the three callbacks of a task and writes down what each one saw, in order: "status N",
// "result N", "error N". A status callback also checks that the progress then reads 0 before the
// finish and 100 at it, and notes whether it ran on the thread that made the recorder.
class TaskRecorder {
public:
    // `onStatus`, when given, runs first in every status callback (a test's hook into the worker).
    explicit TaskRecorder(Talvo::IUpdateTask& task, std::function<void(Talvo::TaskStatus)> onStatus = {});

    std::vector<std::string> events() const;
    // Waits until the task has published status 4 through its callback; the bound, two minutes of real time,
    // only guards against a hang, since some tasks wait out twenty seconds on the real clock.
    bool waitFinished() const;
    bool progressAlwaysRight() const;
    // Status callbacks that ran on the thread that made the recorder.
    std::vector<std::string> onCallerThread() const;

private:
    static void onStatus(void* self);
    static void onResult(void* self);
    static void onErrorCode(void* self);
    void add(const std::string& event);

    Talvo::IUpdateTask& m_task;
    std::function<void(Talvo::TaskStatus)> m_hook;
    const std::thread::id m_caller = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::string> m_onCaller;
    bool m_progressRight = true;
    bool m_finished = false;
};
