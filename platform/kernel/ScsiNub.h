#pragma once

#include "Fault.h"
#include "Service.h"

namespace kernel {

class ScsiTask;

// The logical-unit nub a disk driver attaches to: it runs one task at a time to completion,
// moving data through the task's memory descriptor and writing its outcome into the task.
class ScsiNub : public Service {
    KERNEL_DECLARE_CLASS(ScsiNub)
public:
    virtual void executeTask(ScsiTask& task) = 0;
    // Makes a disk driver's start on this nub fail.
    Fault driverStartFault;
};

} // namespace kernel
