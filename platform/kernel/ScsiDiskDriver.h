#pragma once

#include "ScsiTask.h"
#include "Service.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kernel {

class MemoryDescriptor;
class ScsiNub;

// Base of block-disk drivers on a SCSI logical-unit nub: a pool of tasks, builders for the
// commands every disk driver sends, and synchronous sending through the nub.
class ScsiDiskDriver : public Service {
    KERNEL_DECLARE_CLASS(ScsiDiskDriver)
public:
    ~ScsiDiskDriver() override;

    // Needs a SCSI nub as provider; fails when the nub's driverStartFault fires.
    bool start(Service* provider) override;
    void stop(Service* provider) override;

    // Task pool. Every task taken must be given back; outstandingTasks() shows one that was not.
    ScsiTask* getScsiTask();
    void releaseScsiTask(ScsiTask* task);
    int outstandingTasks() const;
    int tasksTaken() const;

    // Runs the task on the nub and waits for it; the service response.
    ScsiServiceResponse sendCommand(ScsiTask* task);

    // Command builders: fill the block (and the data phase of INQUIRY); false for a field out of
    // range or an armed fault.
    bool buildInquiry(ScsiTask* task, MemoryDescriptor* buffer, std::uint8_t cmddt, std::uint8_t evpd,
        std::uint8_t pageCode, std::uint8_t allocationLength, std::uint8_t control);
    bool buildStartStopUnit(ScsiTask* task, std::uint8_t immed, std::uint8_t powerConditions, std::uint8_t loej,
        std::uint8_t start, std::uint8_t control);
    bool buildTestUnitReady(ScsiTask* task, std::uint8_t control);

    ScsiTaskFaults& taskFaults() { return m_faults; }
    static constexpr int kPoolSize = 8;

private:
    std::atomic<ScsiNub*> m_nub { nullptr };
    ScsiTaskFaults m_faults;
    mutable std::mutex m_poolLock;
    std::vector<ScsiTask*> m_free;
    int m_outstanding = 0;
    int m_taken = 0;
    bool m_poolMade = false;
};

} // namespace kernel
