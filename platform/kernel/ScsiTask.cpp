/*
 * A single SCSI command and its result. Each setter first checks its own fault from the
 * ScsiTaskFaults set it was given, and it changes nothing when that fault fires. The device writes
 * the outcome through setOutcome() and setAutoSense(). The task holds a reference on its data
 * buffer until that buffer is replaced or the task is destroyed.
 */
#include "ScsiTask.h"

#include "MemoryDescriptor.h"

#include <algorithm>
#include <cstring>

namespace kernel {

KERNEL_DEFINE_CLASS(ScsiTask, Object)

ScsiTask::~ScsiTask()
{
    if (m_buffer != nullptr)
        m_buffer->release();
}

ScsiTask* ScsiTask::withFaults(ScsiTaskFaults* faults)
{
    auto* t = new ScsiTask;
    // The fault set is shared with whoever passed it in, such as the driver's m_faults; the task
    // only points at it.
    t->m_faults = faults;
    return t;
}

bool ScsiTask::resetForNewTask()
{
    // The fault is checked before anything is cleared, so a refused reset leaves the previous
    // command intact.
    if (m_faults != nullptr && m_faults->reset.fire())
        return false;
    std::memset(m_cdb, 0, sizeof m_cdb);
    m_cdbLength = 0;
    setDataBuffer(nullptr);
    m_direction = ScsiDirection::None;
    m_requested = 0;
    m_timeout = 0;
    m_response = kScsiResponseRequestInProcess;
    m_status = kScsiStatusGood;
    m_realized = 0;
    m_senseLength = 0;
    return true;
}

bool ScsiTask::setCommandBlock(const std::uint8_t* cdb, std::size_t length)
{
    if (m_faults != nullptr && m_faults->commandBlock.fire())
        return false;
    // Block lengths other than 6, 10, 12 or 16 are refused and leave the old block in place.
    if (cdb == nullptr || (length != 6 && length != 10 && length != 12 && length != 16))
        return false;
    // Zeroing all 16 bytes first means a 6-byte block written after a 16-byte one leaves no stale
    // bytes behind.
    std::memset(m_cdb, 0, sizeof m_cdb);
    std::memcpy(m_cdb, cdb, length);
    m_cdbLength = length;
    return true;
}

bool ScsiTask::setDataBuffer(MemoryDescriptor* buffer)
{
    if (buffer != nullptr && m_faults != nullptr && m_faults->dataBuffer.fire())
        return false;
    // The new buffer is retained before the old one is released, so setting the same buffer again
    // cannot drop its count to zero in between.
    if (buffer != nullptr)
        buffer->retain();
    if (m_buffer != nullptr)
        m_buffer->release();
    m_buffer = buffer;
    return true;
}

bool ScsiTask::setDirection(ScsiDirection direction)
{
    if (m_faults != nullptr && m_faults->direction.fire())
        return false;
    m_direction = direction;
    return true;
}

bool ScsiTask::setRequestedTransferCount(std::uint64_t count)
{
    if (m_faults != nullptr && m_faults->transferCount.fire())
        return false;
    m_requested = count;
    return true;
}

bool ScsiTask::setTimeout(std::uint32_t milliseconds)
{
    if (m_faults != nullptr && m_faults->timeout.fire())
        return false;
    m_timeout = milliseconds;
    return true;
}

void ScsiTask::setOutcome(ScsiServiceResponse response, std::uint8_t status, std::uint64_t realized)
{
    m_response = response;
    m_status = status;
    m_realized = realized;
}

void ScsiTask::setAutoSense(const std::uint8_t* sense, std::size_t length)
{
    // Sense data longer than the 252-byte store is truncated; a 300-byte sense keeps 252. A length
    // of 0 clears the sense.
    m_senseLength = std::min(length, sizeof m_sense);
    if (m_senseLength != 0)
        std::memcpy(m_sense, sense, m_senseLength);
}

bool ScsiTask::getAutoSenseData(ScsiSenseData* out, std::size_t size) const
{
    if (out == nullptr || m_senseLength == 0)
        return false;
    // The copy is limited by the caller's size, the 18-byte struct and the stored length. With 252
    // bytes stored and a size of 18, only 18 are copied.
    std::memcpy(out->bytes, m_sense, std::min({ size, sizeof out->bytes, m_senseLength }));
    return true;
}

} // namespace kernel
