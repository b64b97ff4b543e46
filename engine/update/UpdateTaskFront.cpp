/*
 * Forwards every IUpdateTask operation to the owned record, so the task classes differ only in the
 * record they build.
 */
#include "UpdateTaskFront.h"

#include "UpdateTaskData.h"

#include <utility>

namespace Talvo {

// Every member dereferences m_data without a check, so the record passed in must not be null.
UpdateTaskFront::UpdateTaskFront(std::unique_ptr<UpdateTaskData> data)
    : m_data(std::move(data))
{
}

UpdateTaskFront::~UpdateTaskFront() = default;

void UpdateTaskFront::waitForWorker()
{
    // stop's result is dropped: when no worker was launched there is nothing to wait for.
    m_data->stop();
}

float UpdateTaskFront::getProgress() const
{
    return m_data->getProgress();
}

TaskStatus UpdateTaskFront::getStatus() const
{
    return m_data->getStatus();
}

TaskResult UpdateTaskFront::getResult() const
{
    return m_data->getResult();
}

bool UpdateTaskFront::start()
{
    return m_data->start();
}

bool UpdateTaskFront::stop()
{
    // This waits for the worker to end; nothing here cancels the run.
    return m_data->stop();
}

ChipUpdateErrorType UpdateTaskFront::errorCode() const
{
    return m_data->errorCode();
}

std::string UpdateTaskFront::errorDescription() const
{
    return m_data->errorDescription();
}

bool UpdateTaskFront::installStatusChangedClb(TaskCallback fn, void* user)
{
    return m_data->installStatusChangedClb(fn, user);
}

bool UpdateTaskFront::installResultChangedClb(TaskCallback fn, void* user)
{
    return m_data->installResultChangedClb(fn, user);
}

bool UpdateTaskFront::installErrorCodeChangedClb(TaskCallback fn, void* user)
{
    return m_data->installErrorCodeChangedClb(fn, user);
}

} // namespace Talvo
