/*
 * Carries an NVMe admin command in three tunnel SCSI exchanges, each block built by tunnelBlock
 * with a step code and a 24-bit big-endian length. First a 512-byte command block goes out with
 * the NVME signature, the opcode and two little-endian dwords. Then the data moves in the
 * command's direction, and a 512-byte result block comes back with the status, which is kept in
 * m_lastStatus. No session lock is taken here; callers must hold it around each command.
 */
#include "JMicronPassthrough.h"

#include "Logging.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Talvo {

namespace {

constexpr std::size_t kCommandBlockSize = 12;
constexpr std::uint32_t kTunnelBlockSize = 512;
constexpr std::uint32_t kVersionAnswerSize = 16;

std::vector<std::uint8_t> tunnelBlock(std::uint8_t step, std::uint32_t length)
{
    std::vector<std::uint8_t> cdb(kCommandBlockSize, 0);
    cdb[0] = 0xA1;
    cdb[1] = step;
    cdb[3] = static_cast<std::uint8_t>(length >> 16);
    cdb[4] = static_cast<std::uint8_t>(length >> 8);
    cdb[5] = static_cast<std::uint8_t>(length);
    return cdb;
}

void putLe32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

JMicronPassthrough::JMicronPassthrough(const std::shared_ptr<AbstractDriveEntryPoint>& drive)
    : m_passthrough(drive)
{
}

JMicronPassthrough::~JMicronPassthrough() = default;

bool JMicronPassthrough::trasmitCommand(Direction direction, std::uint8_t opcode, std::uint32_t dword10,
    std::uint32_t dword11, std::uint32_t length, std::uint8_t* data) const
{
    m_lastStatus = 0;
    const bool in = direction == In;
    std::array<std::uint8_t, kTunnelBlockSize> block {};

    Logging::debug() << "1-- Send Command (out)";
    // Opcode at byte 8, dword10 at byte 48 and dword11 at byte 52, each least significant byte
    // first.
    std::memcpy(block.data(), "NVME", 4);
    block[8] = opcode;
    putLe32(block.data() + 48, dword10);
    putLe32(block.data() + 52, dword11);
    if (!m_passthrough.sendCommand(
            SCSICommandTypeTunnelDataOut, kTunnelBlockSize, tunnelBlock(0x80, kTunnelBlockSize), block.data())) {
        Logging::error() << "1-- Send Command (out) error";
        return false;
    }

    Logging::debug() << "2-- Exec" << (in ? " (in)" : " (out)");
    // A zero length passes no buffer, so commands without data may give a null pointer.
    if (!m_passthrough.sendCommand(in ? SCSICommandTypeTunnelDataIn : SCSICommandTypeTunnelDataOut, length,
            tunnelBlock(in ? 0x82 : 0x83, length), length != 0 ? data : nullptr)) {
        Logging::error() << (in ? "Step2 : Recv failed" : "Step2 : Send failed");
        return false;
    }

    Logging::debug() << "3-- Result";
    block.fill(0);
    if (!m_passthrough.sendCommand(
            SCSICommandTypeTunnelDataIn, kTunnelBlockSize, tunnelBlock(0x8F, kTunnelBlockSize), block.data())) {
        Logging::error() << "Step3 : Recv failed";
        return false;
    }
    if (std::memcmp(block.data(), "NVME", 4) != 0) {
        Logging::error() << "Status: Wrong header";
        return false;
    }
    // The status is big-endian at bytes 22 and 23. Any non-zero value fails the command and stays
    // readable through lastCompletionStatus.
    m_lastStatus = static_cast<std::uint16_t>((block[22] << 8) | block[23]);
    if (m_lastStatus != 0) {
        Logging::error() << "Status: error " << m_lastStatus;
        return false;
    }
    return true;
}

std::uint32_t JMicronPassthrough::getJMicronFwVersion() const
{
    std::vector<std::uint8_t> cdb(kCommandBlockSize, 0);
    cdb[0] = 0xE0;
    cdb[1] = 0xF4;
    cdb[2] = 0xE7;
    std::array<std::uint8_t, kVersionAnswerSize> answer {};
    if (!m_passthrough.sendCommand(SCSICommandTypeDataIn, answer.size(), cdb, answer.data()) || answer[0] != 0xF4
        || answer[1] != 0xE7)
        return 0;
    // Answer bytes 12 to 15 of 03 1A 00 05 give 0x05001A03.
    return static_cast<std::uint32_t>(answer[12]) | (static_cast<std::uint32_t>(answer[13]) << 8)
        | (static_cast<std::uint32_t>(answer[14]) << 16) | (static_cast<std::uint32_t>(answer[15]) << 24);
}

} // namespace Talvo
