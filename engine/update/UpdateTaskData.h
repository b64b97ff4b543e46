#pragma once

#include "IUpdateTask.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace Talvo {

// The private record every update task keeps, and the worker that runs its steps. Each task class
// derives its own record and supplies the family's steps; this part publishes the state, calls back,
// finishes, and keeps a run from ending without its finished status.
class UpdateTaskData {
public:
    UpdateTaskData(std::vector<VidPidType> configuration, nlohmann::json update, ChipSubGroupType subGroup);
    virtual ~UpdateTaskData();
    UpdateTaskData(const UpdateTaskData&) = delete;
    UpdateTaskData& operator=(const UpdateTaskData&) = delete;

    float getProgress() const;
    TaskStatus getStatus() const { return m_status.load(); }
    TaskResult getResult() const { return m_result.load(); }
    ChipUpdateErrorType errorCode() const { return m_errorCode.load(); }
    std::string errorDescription() const;

    // Idle only: status 1 (its callback on this thread), then the worker. When no thread can be made
    // the task finishes here with result 100 and false is returned.
    bool start();
    // Waits for a launched worker; false when none was ever launched.
    bool stop();

    bool installStatusChangedClb(TaskCallback fn, void* user) { return install(m_statusClb, fn, user); }
    bool installResultChangedClb(TaskCallback fn, void* user) { return install(m_resultClb, fn, user); }
    bool installErrorCodeChangedClb(TaskCallback fn, void* user) { return install(m_errorCodeClb, fn, user); }

    void setStatus(TaskStatus status);
    void setResult(TaskResult result);
    void setErrorCode(ChipUpdateErrorType code, const std::string& text);

    // The worker's body: the family's steps, and the finish with result 100 when an exception leaves one.
    void startImmediatelyAsync();

protected:
    // The device, update and finishing steps of the family; every failure ends in
    // finalizeAsync(UpdatingError).
    virtual void runSteps() = 0;
    // First move of the finishing step; the bridge tasks switch back to normal mode here.
    virtual void switchBack() { }

    void finalizeAsync(TaskResult result);
    // The driver's update with the description, its outcome mapped to a result, and its error code and
    // text copied (the error-code callback runs whatever the outcome).
    TaskResult updateThrough(AbstractChipEntryPoint& driver);
    // Result of an update step whose driver's update returned false.
    static TaskResult failureKind(const AbstractChipEntryPoint& driver);

    const std::vector<VidPidType>& configuration() const { return m_configuration; }
    const nlohmann::json& update() const { return m_update; }
    ChipSubGroupType subGroup() const { return m_subGroup; }
    void setSubGroup(ChipSubGroupType subGroup) { m_subGroup = subGroup; }

private:
    struct Callback {
        TaskCallback fn = nullptr;
        void* user = nullptr;
        void operator()() const
        {
            if (fn != nullptr)
                fn(user);
        }
    };

    static bool install(Callback& slot, TaskCallback fn, void* user);

    std::vector<VidPidType> m_configuration;
    nlohmann::json m_update;
    ChipSubGroupType m_subGroup;
    std::atomic<TaskStatus> m_status { TaskStatus::Idle };
    std::atomic<TaskResult> m_result { TaskResult::Success };
    std::atomic<ChipUpdateErrorType> m_errorCode { ChipUpdateErrorType::NoError };
    mutable std::mutex m_errorTextMutex;
    std::string m_errorText;
    std::future<void> m_worker;
    Callback m_statusClb;
    Callback m_resultClb;
    Callback m_errorCodeClb;
    // Set once the finishing step has begun, so that a second entry does not switch back again.
    bool m_finishing = false;
};

} // namespace Talvo
