#pragma once

#include "Fault.h"
#include "Object.h"

#include <cstddef>
#include <cstdint>

namespace kernel {

class MemoryDescriptor;

enum class ScsiDirection { None, FromInitiatorToTarget, FromTargetToInitiator };

// How the transport ended a task.
enum ScsiServiceResponse : std::uint32_t {
    kScsiResponseRequestInProcess = 0,
    kScsiResponseDeliveryFailure = 1,
    kScsiResponseTaskComplete = 2,
};

// Status byte of a completed task.
enum ScsiTaskStatus : std::uint8_t {
    kScsiStatusGood = 0x00,
    kScsiStatusCheckCondition = 0x02,
    kScsiStatusBusy = 0x08,
    kScsiStatusTaskAborted = 0x40,
};

// Fixed-format sense data (18 bytes).
struct ScsiSenseData {
    std::uint8_t bytes[18];
};

// Faults a test arms on the steps that fill a task; each makes that step report failure.
struct ScsiTaskFaults {
    Fault reset;
    Fault commandBlock;
    Fault dataBuffer;
    Fault direction;
    Fault transferCount;
    Fault timeout;
    Fault inquiryBuilder;
    Fault startStopBuilder;
    Fault testUnitReadyBuilder;
};

// One SCSI command with its data phase and, once sent, its outcome.
class ScsiTask : public Object {
    KERNEL_DECLARE_CLASS(ScsiTask)
public:
    ~ScsiTask() override;
    static ScsiTask* withFaults(ScsiTaskFaults* faults);

    // Filling the task; each returns false when refused.
    bool resetForNewTask();
    bool setCommandBlock(const std::uint8_t* cdb, std::size_t length);
    bool setDataBuffer(MemoryDescriptor* buffer);
    bool setDirection(ScsiDirection direction);
    bool setRequestedTransferCount(std::uint64_t count);
    bool setTimeout(std::uint32_t milliseconds);

    const std::uint8_t* commandBlock() const { return m_cdb; }
    std::size_t commandLength() const { return m_cdbLength; }
    MemoryDescriptor* dataBuffer() const { return m_buffer; }
    ScsiDirection direction() const { return m_direction; }
    std::uint64_t requestedTransferCount() const { return m_requested; }
    std::uint32_t timeout() const { return m_timeout; }

    // Outcome, written by the device that ran the task.
    void setOutcome(ScsiServiceResponse response, std::uint8_t status, std::uint64_t realized);
    void setAutoSense(const std::uint8_t* sense, std::size_t length);
    ScsiServiceResponse serviceResponse() const { return m_response; }
    std::uint8_t taskStatus() const { return m_status; }
    std::uint64_t realizedTransferCount() const { return m_realized; }
    std::size_t autoSenseRealizedCount() const { return m_senseLength; }
    // Copies the auto-sense bytes; false when there are none.
    bool getAutoSenseData(ScsiSenseData* out, std::size_t size) const;

private:
    ScsiTaskFaults* m_faults = nullptr;
    std::uint8_t m_cdb[16] = {};
    std::size_t m_cdbLength = 0;
    MemoryDescriptor* m_buffer = nullptr;
    ScsiDirection m_direction = ScsiDirection::None;
    std::uint64_t m_requested = 0;
    std::uint32_t m_timeout = 0;
    ScsiServiceResponse m_response = kScsiResponseRequestInProcess;
    std::uint8_t m_status = kScsiStatusGood;
    std::uint64_t m_realized = 0;
    std::uint8_t m_sense[252] = {};
    std::size_t m_senseLength = 0;
};

} // namespace kernel
