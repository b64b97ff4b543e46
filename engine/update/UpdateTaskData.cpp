/*
 * Implements the record shared by every update task: status, result and error code live in
 * atomics, and each setter fires its installed callback after storing. start moves the task from
 * Idle to Started and launches startImmediatelyAsync on a std::async thread. That runs the derived
 * runSteps, which end through finalizeAsync: switch back once, then the result, then the Finished
 * status. stop and the task destructors wait on the stored future. The error text is a string, so
 * it has its own mutex.
 */
#include "UpdateTaskData.h"

#include "Logging.h"

#include <exception>
#include <utility>

namespace Talvo {

UpdateTaskData::UpdateTaskData(std::vector<VidPidType> configuration, nlohmann::json update, ChipSubGroupType subGroup)
    : m_configuration(std::move(configuration))
    , m_update(std::move(update))
    , m_subGroup(subGroup)
{
}

UpdateTaskData::~UpdateTaskData() = default;

float UpdateTaskData::getProgress() const
{
    // Only two values ever come out: 100 once finished, 0 at every other status, including while
    // updating.
    return getStatus() == TaskStatus::Finished ? 100.0f : 0.0f;
}

std::string UpdateTaskData::errorDescription() const
{
    // The lock keeps this copy from reading the string while setErrorCode assigns it on the worker
    // thread.
    std::lock_guard<std::mutex> lock(m_errorTextMutex);
    return m_errorText;
}

bool UpdateTaskData::install(Callback& slot, TaskCallback fn, void* user)
{
    // A refused install leaves the slot's earlier callback in place.
    if (fn == nullptr || user == nullptr)
        return false;
    slot = Callback { fn, user };
    return true;
}

bool UpdateTaskData::start()
{
    TaskStatus idle = TaskStatus::Idle;
    // Only one caller can leave Idle. A second start, or a start after the finish, returns false
    // without firing a callback.
    if (!m_status.compare_exchange_strong(idle, TaskStatus::Started))
        return false;
    // This runs on the caller's thread before the worker exists, so Started is always the first
    // status a callback sees.
    m_statusClb();
    try {
        // std::async with launch::async throws std::system_error when no thread can be made. The
        // future is kept so that stop and the destructors can wait on it.
        m_worker = std::async(std::launch::async, [this] { startImmediatelyAsync(); });
    } catch (const std::exception& e) {
        // Without a worker nothing would ever publish the end; a user polling for status 4 would wait for ever.
        Logging::error() << "*** Error - UpdateTask::start - no worker thread: " << e.what();
        // The result is published before the status, so a callback reacting to Finished already
        // reads the final result.
        setResult(TaskResult::OtherError);
        setStatus(TaskStatus::Finished);
        return false;
    }
    return true;
}

bool UpdateTaskData::stop()
{
    if (!m_worker.valid())
        return false;
    // A second stop finds the future still valid and returns true again.
    m_worker.wait();
    return true;
}

void UpdateTaskData::setStatus(TaskStatus status)
{
    // The callback fires on every call, even when the status does not change.
    m_status.exchange(status);
    m_statusClb();
}

void UpdateTaskData::setResult(TaskResult result)
{
    m_result.exchange(result);
    m_resultClb();
}

void UpdateTaskData::setErrorCode(ChipUpdateErrorType code, const std::string& text)
{
    m_errorCode.exchange(code);
    {
        std::lock_guard<std::mutex> lock(m_errorTextMutex);
        m_errorText = text;
    }
    // This fires only after both the code and the text are stored, so a getter called from the
    // callback reads a matching pair.
    m_errorCodeClb();
}

void UpdateTaskData::startImmediatelyAsync()
{
    // The steps report failures by value; an exception that still leaves one (an allocation in a search,
    // a driver's constructor) must not end the run without its finished status, which users wait for.
    try {
        // On this normal path runSteps has called finalizeAsync itself.
        runSteps();
        return;
    } catch (const std::exception& e) {
        Logging::error() << "*** Error - UpdateTask::startImmediatelyAsync - exception: " << e.what();
    } catch (...) {
        Logging::error() << "*** Error - UpdateTask::startImmediatelyAsync - unknown exception";
    }
    // An exception thrown after Finished was published, for example from a callback, must not fire
    // the result and status callbacks a second time.
    if (getStatus() == TaskStatus::Finished)
        return;
    try {
        finalizeAsync(TaskResult::OtherError);
    } catch (...) {
        Logging::error() << "*** Error - UpdateTask::startImmediatelyAsync - exception while finishing";
    }
}

void UpdateTaskData::finalizeAsync(TaskResult result)
{
    // The flag keeps switchBack to one run when finalizeAsync is entered again. The publishing
    // below still runs on every entry.
    if (!m_finishing) {
        m_finishing = true;
        try {
            // This runs before m_update is cleared, so a switchBack that reads update() still sees
            // the description. A failure here is only logged, and the result is still published.
            switchBack();
        } catch (const std::exception& e) {
            Logging::error() << "*** Error - UpdateTask::finalizeAsync - exception in the switch back: " << e.what();
        } catch (...) {
            Logging::error() << "*** Error - UpdateTask::finalizeAsync - exception in the switch back";
        }
    }
    m_update = nlohmann::json::object();
    setResult(result);
    setStatus(TaskStatus::Finished);
    // The configuration is cleared after Finished is published, so a reader after the finish sees
    // an empty list and an empty object.
    m_configuration.clear();
}

TaskResult UpdateTaskData::failureKind(const AbstractChipEntryPoint& driver)
{
    // A driver reporting both errors gives InputDataError.
    if (driver.hasInputDataError())
        return TaskResult::InputDataError;
    if (driver.hasUpdatingError())
        return TaskResult::UpdatingError;
    return TaskResult::OtherError;
}

TaskResult UpdateTaskData::updateThrough(AbstractChipEntryPoint& driver)
{
    const bool ok = driver.update(m_update);
    const TaskResult result = ok ? TaskResult::Success : failureKind(driver);
    // The code and text are copied on success too, so the error-code callback fires for every
    // outcome.
    setErrorCode(driver.updatingErrorCode(), driver.updatingErrorDescription());
    return result;
}

} // namespace Talvo
