/*
 * Wraps one engine update task, or two run in turn, for the page. Every property reads whichever
 * task is current. Engine callbacks arrive on the tasks' own threads through emitSignal into
 * onTaskChanged. When the current task has finished with success and a second task exists,
 * onTaskChanged switches to it and starts it; otherwise it emits changed. The current pointer is
 * atomic because the getters read it without the mutex while a callback may be switching it. A
 * delayed start runs a timer countdown that shows as progress and then calls startImmediately.
 */
#include "UpdateTask.h"

#include "Clock.h"
#include "IUpdateTask.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace Talvo {

namespace {

// The tick in clock time; Clock::toReal turns it into the timer interval, which is at least 1 ms.
constexpr std::chrono::milliseconds kTick { 100 };

// All three engine callbacks go to emitSignal with the wrapper as user data, so any status,
// error-code or result change reaches onTaskChanged.
void installCallbacks(IUpdateTask& task, UpdateTask* wrapper)
{
    task.installStatusChangedClb(&emitSignal, wrapper);
    task.installErrorCodeChangedClb(&emitSignal, wrapper);
    task.installResultChangedClb(&emitSignal, wrapper);
}

} // namespace

struct UpdateTask::Data {
    std::unique_ptr<IUpdateTask> first;
    std::unique_ptr<IUpdateTask> second;
    // Read without the lock by the getters; changed only under callbackMutex, apart from the
    // constructor.
    std::atomic<IUpdateTask*> current { nullptr };
    // Fake progress from 0 to 100 while a delayed start is counting down.
    float countdown = 0;
    Clock::SteadyTime countdownStart;
    int countdownMsec = 0;
    // Parented to the wrapper. Each startAfterTimeout call with a positive delay makes a new one.
    QTimer* timer = nullptr;

    // Taken by the callbacks and the switch, and by the destructor to set `closing`; never held while
    // a task starts, because a start calls back on its own thread.
    std::mutex callbackMutex;
    bool closing = false;

    // Under callbackMutex: when the current task has succeeded, makes the second current and hands it
    // over (unlocked) to be started.
    IUpdateTask* switchLocked(UpdateTask* wrapper);
};

IUpdateTask* UpdateTask::Data::switchLocked(UpdateTask* wrapper)
{
    IUpdateTask* task = current.load();
    if (closing || !second || !task || task->getStatus() != TaskStatus::Finished
        || task->getResult() != TaskResult::Success)
        return nullptr;
    // Emitted before current changes, so direct receivers still see the first task. The second
    // task's callbacks are installed only once it is current.
    emit wrapper->switchedToAnotherTask();
    current.store(second.get());
    installCallbacks(*second, wrapper);
    return second.get();
}

void emitSignal(void* wrapper)
{
    if (wrapper)
        static_cast<UpdateTask*>(wrapper)->onTaskChanged();
}

// Takes ownership of task. A null task is allowed; the getters then report 0, false, an empty
// description or UnknownError.
UpdateTask::UpdateTask(IUpdateTask* task, QObject* parent)
    : QObject(parent)
    , m_d(std::make_unique<Data>())
{
    m_d->first.reset(task);
    m_d->current.store(task);
    if (task)
        installCallbacks(*task, this);
}

UpdateTask::~UpdateTask()
{
    {
        std::lock_guard<std::mutex> lock(m_d->callbackMutex);
        m_d->closing = true;
    }
    m_d->first.reset();
    m_d->second.reset();
}

// changed is emitted with callbackMutex still held, so direct receivers run under it. After a
// switch, no changed is emitted for the first task's finish.
void UpdateTask::onTaskChanged()
{
    std::unique_lock<std::mutex> lock(m_d->callbackMutex);
    if (m_d->closing)
        return;
    if (IUpdateTask* next = m_d->switchLocked(this)) {
        lock.unlock();
        next->start();
        return;
    }
    emit changed();
}

bool UpdateTask::switchToSecondTask()
{
    std::unique_lock<std::mutex> lock(m_d->callbackMutex);
    IUpdateTask* next = m_d->switchLocked(this);
    if (!next)
        return false;
    lock.unlock();
    next->start();
    return true;
}

float UpdateTask::progress() const
{
    const IUpdateTask* task = m_d->current.load();
    if (!task)
        return 0;
    // While the task is idle, or once a countdown has moved, the countdown value is shown instead
    // of the engine's progress.
    if (task->getStatus() == TaskStatus::Idle || m_d->countdown != 0)
        return m_d->countdown;
    return task->getProgress();
}

bool UpdateTask::started() const
{
    const IUpdateTask* task = m_d->current.load();
    return task && task->getStatus() != TaskStatus::Idle;
}

bool UpdateTask::finished() const
{
    const IUpdateTask* task = m_d->current.load();
    return task && task->getStatus() == TaskStatus::Finished;
}

bool UpdateTask::hasError() const
{
    const IUpdateTask* task = m_d->current.load();
    // hasError does not look at finished; connectRecorders checks finished() before reading it.
    return task && task->getResult() != TaskResult::Success;
}

bool UpdateTask::hasInputDataError() const
{
    const IUpdateTask* task = m_d->current.load();
    return task && task->getResult() == TaskResult::InputDataError;
}

bool UpdateTask::hasUpdatingError() const
{
    const IUpdateTask* task = m_d->current.load();
    return task && task->getResult() == TaskResult::UpdatingError;
}

UpdateErrorCodes::ErrorCodes UpdateTask::errorCode() const
{
    const IUpdateTask* task = m_d->current.load();
    if (!task)
        return UpdateErrorCodes::ErrorCodes::UnknownError;
    return static_cast<UpdateErrorCodes::ErrorCodes>(task->errorCode());
}

bool UpdateTask::startImmediately()
{
    IUpdateTask* task = m_d->current.load();
    return task && task->start();
}

// A negative delay is refused and zero starts at once. For a positive delay it returns true at
// once, and the later start's result is dropped.
bool UpdateTask::startAfterTimeout(int msec)
{
    if (msec < 0)
        return false;
    if (msec == 0)
        return startImmediately();
    m_d->countdownStart = Clock::steadyNow();
    m_d->countdownMsec = msec;
    m_d->timer = new QTimer(this);
    const auto realTick = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::toReal(kTick));
    m_d->timer->setInterval(std::max<int>(1, static_cast<int>(realTick.count())));
    connect(m_d->timer, &QTimer::timeout, this, &UpdateTask::tick);
    m_d->timer->start();
    return true;
}

void UpdateTask::tick()
{
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::steadyNow() - m_d->countdownStart);
    if (elapsed.count() < m_d->countdownMsec) {
        // Each tick adds 100 / 100 = 1. A 3000 ms countdown with 100 ms ticks therefore ends near
        // 30, not 100; the value is capped at 100.
        m_d->countdown = std::min(100.0f, m_d->countdown + 100.0f / static_cast<float>(kTick.count()));
        emit changed();
        return;
    }
    m_d->timer->stop();
    startImmediately();
}

bool UpdateTask::stop()
{
    IUpdateTask* task = m_d->current.load();
    return task && task->stop();
}

void UpdateTask::addSecondTask(IUpdateTask* task)
{
    // Locked because switchLocked reads second on a callback thread.
    std::lock_guard<std::mutex> lock(m_d->callbackMutex);
    m_d->second.reset(task);
}

QString UpdateTask::errorDescription() const
{
    const IUpdateTask* task = m_d->current.load();
    if (!task)
        return QString();
    return QString::fromStdString(task->errorDescription());
}

} // namespace Talvo
