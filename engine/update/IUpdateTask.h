#pragma once

#include "AbstractChipEntryPoint.h"

#include <cstdint>
#include <string>

namespace Talvo {

// Where a task is; the value only moves forward.
enum class TaskStatus : std::int32_t {
    Idle = 0, // constructed, not started
    Started = 1, // start accepted the task
    SearchingDevice = 2, // device step (bridges: also the switch to update mode)
    Updating = 3, // the chip driver is built and writes the image
    Finished = 4, // result and error code are final
};

// How a task ended; Success is also what reads before the task has finished.
enum class TaskResult : std::int32_t {
    Success = 0,
    InputDataError = 1, // the driver rejected the description or the image
    UpdatingError = 2, // the driver failed while updating, or a step of the task failed
    OtherError = 100, // no driver where the update step builds it, or any other failure
};

// A notification: the user pointer given with it; the callee reads the task through its getters.
using TaskCallback = void (*)(void*);

// One update of one chip, run on a worker thread of its own. The caller owns and deletes it.
class IUpdateTask {
public:
    virtual ~IUpdateTask() = default;
    virtual float getProgress() const = 0;
    virtual TaskStatus getStatus() const = 0;
    virtual TaskResult getResult() const = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual ChipUpdateErrorType errorCode() const = 0;
    virtual std::string errorDescription() const = 0;
    virtual bool installStatusChangedClb(TaskCallback fn, void* user) = 0;
    virtual bool installResultChangedClb(TaskCallback fn, void* user) = 0;
    virtual bool installErrorCodeChangedClb(TaskCallback fn, void* user) = 0;
};

} // namespace Talvo
