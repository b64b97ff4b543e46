#pragma once

#include "IUpdateTask.h"

#include <memory>

namespace Talvo {

class UpdateTaskData;

// What the nine task classes share in front of their record: the one member, the record they own, and
// every operation of the interface handed to it. Each task class's own destructor waits for a launched
// worker (waitForWorker) before anything of the object is torn down: callbacks may still run during
// that wait and read the task through its virtual getters.
class UpdateTaskFront : public IUpdateTask {
public:
    ~UpdateTaskFront() override;
    UpdateTaskFront(const UpdateTaskFront&) = delete;
    UpdateTaskFront& operator=(const UpdateTaskFront&) = delete;

    float getProgress() const override;
    TaskStatus getStatus() const override;
    TaskResult getResult() const override;
    bool start() override;
    bool stop() override;
    ChipUpdateErrorType errorCode() const override;
    std::string errorDescription() const override;
    bool installStatusChangedClb(TaskCallback fn, void* user) override;
    bool installResultChangedClb(TaskCallback fn, void* user) override;
    bool installErrorCodeChangedClb(TaskCallback fn, void* user) override;

protected:
    explicit UpdateTaskFront(std::unique_ptr<UpdateTaskData> data);
    void waitForWorker();

private:
    std::unique_ptr<UpdateTaskData> m_data;
};

} // namespace Talvo
