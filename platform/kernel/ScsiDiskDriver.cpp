/*
 * Base driver for a SCSI disk attached to a ScsiNub. start() fills a fixed pool of tasks that
 * share the driver's fault set. Callers take a task with getScsiTask(), fill it with one of the
 * build* methods and run it with sendCommand(), which calls the nub directly and reads the outcome
 * the nub wrote into the task. They then return it with releaseScsiTask(). stop() clears the nub
 * pointer, so sends after it fail without touching the nub.
 */
#include "ScsiDiskDriver.h"

#include "MemoryDescriptor.h"
#include "ScsiNub.h"

namespace kernel {

KERNEL_DEFINE_CLASS(ScsiDiskDriver, Service)

ScsiDiskDriver::~ScsiDiskDriver()
{
    // Only tasks currently in the free list are released here.
    for (ScsiTask* t : m_free)
        t->release();
}

bool ScsiDiskDriver::start(Service* provider)
{
    auto* nub = dynamicCast<ScsiNub>(provider);
    // The base start runs before the fault check, so a fired fault still follows a successful
    // Service::start.
    if (nub == nullptr || !Service::start(provider) || nub->driverStartFault.fire())
        return false;
    m_nub = nub;
    std::lock_guard<std::mutex> guard(m_poolLock);
    // The pool is built once per driver; restarting after stop keeps the existing tasks instead of
    // adding kPoolSize more.
    if (!m_poolMade) {
        for (int i = 0; i < kPoolSize; ++i)
            m_free.push_back(ScsiTask::withFaults(&m_faults));
        m_poolMade = true;
    }
    return true;
}

void ScsiDiskDriver::stop(Service* provider)
{
    // Detaching lets the nub go: later commands fail delivery instead of reaching it.
    m_nub = nullptr;
    Service::stop(provider);
}

ScsiTask* ScsiDiskDriver::getScsiTask()
{
    std::lock_guard<std::mutex> guard(m_poolLock);
    if (m_free.empty())
        return nullptr;
    ScsiTask* t = m_free.back();
    m_free.pop_back();
    // m_outstanding goes back down on release, while m_taken only ever grows; for example, taking
    // two and releasing one leaves 1 and 2.
    ++m_outstanding;
    ++m_taken;
    return t;
}

void ScsiDiskDriver::releaseScsiTask(ScsiTask* task)
{
    if (task == nullptr)
        return;
    // Drop the data buffer now, so a finished command holds no caller memory.
    task->setDataBuffer(nullptr);
    std::lock_guard<std::mutex> guard(m_poolLock);
    m_free.push_back(task);
    --m_outstanding;
}

int ScsiDiskDriver::outstandingTasks() const
{
    std::lock_guard<std::mutex> guard(m_poolLock);
    return m_outstanding;
}

int ScsiDiskDriver::tasksTaken() const
{
    std::lock_guard<std::mutex> guard(m_poolLock);
    return m_taken;
}

ScsiServiceResponse ScsiDiskDriver::sendCommand(ScsiTask* task)
{
    ScsiNub* nub = m_nub.load();
    // A task with no command block counts as a delivery failure. Its outcome is written so that
    // serviceResponse() agrees with the return value.
    if (task == nullptr || nub == nullptr || task->commandLength() == 0) {
        if (task != nullptr)
            task->setOutcome(kScsiResponseDeliveryFailure, kScsiStatusGood, 0);
        return kScsiResponseDeliveryFailure;
    }
    nub->executeTask(*task);
    return task->serviceResponse();
}

bool ScsiDiskDriver::buildInquiry(ScsiTask* task, MemoryDescriptor* buffer, std::uint8_t cmddt, std::uint8_t evpd,
    std::uint8_t pageCode, std::uint8_t allocationLength, std::uint8_t control)
{
    // Only three shapes are accepted: standard (cmddt 0, evpd 0, page 0), evpd 1, or cmddt 1. The
    // buffer must be large enough for allocationLength.
    if (task == nullptr || m_faults.inquiryBuilder.fire() || cmddt > 1 || evpd > 1 || (cmddt && evpd)
        || (evpd == 0 && cmddt == 0 && pageCode != 0) || buffer == nullptr || buffer->getLength() < allocationLength)
        return false;
    const std::uint8_t cdb[6]
        = { 0x12, static_cast<std::uint8_t>((cmddt << 1) | evpd), pageCode, 0, allocationLength, control };
    return task->setCommandBlock(cdb, sizeof cdb) && task->setDataBuffer(buffer)
        && task->setDirection(ScsiDirection::FromTargetToInitiator)
        && task->setRequestedTransferCount(allocationLength);
}

bool ScsiDiskDriver::buildStartStopUnit(ScsiTask* task, std::uint8_t immed, std::uint8_t powerConditions,
    std::uint8_t loej, std::uint8_t start, std::uint8_t control)
{
    if (task == nullptr || m_faults.startStopBuilder.fire() || immed > 1 || powerConditions > 0x0F || loej > 1
        || start > 1)
        return false;
    const std::uint8_t cdb[6]
        = { 0x1B, immed, 0, 0, static_cast<std::uint8_t>((powerConditions << 4) | (loej << 1) | start), control };
    return task->setCommandBlock(cdb, sizeof cdb) && task->setDirection(ScsiDirection::None)
        && task->setRequestedTransferCount(0);
}

bool ScsiDiskDriver::buildTestUnitReady(ScsiTask* task, std::uint8_t control)
{
    if (task == nullptr || m_faults.testUnitReadyBuilder.fire())
        return false;
    const std::uint8_t cdb[6] = { 0x00, 0, 0, 0, 0, control };
    return task->setCommandBlock(cdb, sizeof cdb) && task->setDirection(ScsiDirection::None)
        && task->setRequestedTransferCount(0);
}

} // namespace kernel
