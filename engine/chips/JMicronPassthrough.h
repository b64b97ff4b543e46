#pragma once

#include "AbstractDriveEntryPoint.h"
#include "passthrough/SCSIPassthrough.h"

#include <cstdint>
#include <memory>

namespace Talvo {

// One NVMe admin command carried by a JMicron USB-to-NVMe bridge in three vendor SCSI exchanges: the
// 512-byte command block, the data, and the 512-byte result block with the completion status.
class JMicronPassthrough {
public:
    enum Direction : int {
        In = 0, // data from the device
        Out = 1, // data to the device (any value but 0)
    };

    explicit JMicronPassthrough(const std::shared_ptr<AbstractDriveEntryPoint>& drive);
    virtual ~JMicronPassthrough();
    JMicronPassthrough(const JMicronPassthrough&) = delete;
    JMicronPassthrough& operator=(const JMicronPassthrough&) = delete;

    bool trasmitCommand(Direction direction, std::uint8_t opcode, std::uint32_t dword10, std::uint32_t dword11,
        std::uint32_t length, std::uint8_t* data) const;
    // The bridge's own firmware version: bytes 12 to 15 of its version answer, little-endian; 0 when
    // the bridge does not answer.
    std::uint32_t getJMicronFwVersion() const;
    // The completion status of the last command whose result block came back with its header; 0 for
    // success and when no result block was read.
    std::uint16_t lastCompletionStatus() const { return m_lastStatus; }

private:
    SCSIPassthrough m_passthrough;
    mutable std::uint16_t m_lastStatus = 0;
};

} // namespace Talvo
