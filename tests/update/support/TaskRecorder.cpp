/*
 * Records a task's status, result and error callbacks as strings in the order they arrive, under
 * one mutex shared with the readers. A condition variable wakes waitFinished once a Finished
 * status has been recorded. The callbacks get the recorder as a raw context pointer, so it must
 * stay alive for as long as the task can call them.
 */
#include "TaskRecorder.h"

#include <chrono>
#include <utility>

TaskRecorder::TaskRecorder(Talvo::IUpdateTask& task, std::function<void(Talvo::TaskStatus)> onStatus)
    : m_task(task)
    , m_hook(std::move(onStatus))
{
    task.installStatusChangedClb(&TaskRecorder::onStatus, this);
    task.installResultChangedClb(&TaskRecorder::onResult, this);
    task.installErrorCodeChangedClb(&TaskRecorder::onErrorCode, this);
}

std::vector<std::string> TaskRecorder::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

bool TaskRecorder::waitFinished() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a finish that was recorded before the wait began; false after two
    // minutes means no Finished status arrived.
    return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_finished; });
}

bool TaskRecorder::progressAlwaysRight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progressRight;
}

std::vector<std::string> TaskRecorder::onCallerThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onCaller;
}

void TaskRecorder::onStatus(void* self)
{
    auto& r = *static_cast<TaskRecorder*>(self);
    const auto status = r.m_task.getStatus();
    // The hook runs before the lock is taken, so a hook that blocks does not stall events() or
    // waitFinished().
    if (r.m_hook)
        r.m_hook(status);
    const float progress = r.m_task.getProgress();
    const std::string event = "status " + std::to_string(static_cast<int>(status));
    std::lock_guard<std::mutex> lock(r.m_mutex);
    // Progress must be exactly 0 before Finished and exactly 100 at it; a single other reading,
    // such as 50, clears the flag for good.
    if (progress != (status == Talvo::TaskStatus::Finished ? 100.0f : 0.0f))
        r.m_progressRight = false;
    // m_caller is the thread that constructed the recorder.
    if (std::this_thread::get_id() == r.m_caller)
        r.m_onCaller.push_back(event);
    r.m_events.push_back(event);
    if (status == Talvo::TaskStatus::Finished)
        r.m_finished = true;
    r.m_changed.notify_all();
}

void TaskRecorder::onResult(void* self)
{
    auto& r = *static_cast<TaskRecorder*>(self);
    // The enum is written as its integer, e.g. "result 2" for the second value.
    r.add("result " + std::to_string(static_cast<int>(r.m_task.getResult())));
}

void TaskRecorder::onErrorCode(void* self)
{
    auto& r = *static_cast<TaskRecorder*>(self);
    r.add("error " + std::to_string(static_cast<int>(r.m_task.errorCode())));
}

void TaskRecorder::add(const std::string& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_changed.notify_all();
}
