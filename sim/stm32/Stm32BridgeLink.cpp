/*
 * Answers three vendor opcodes for a bridge in front of an Stm32Micro: a mode switch that restarts
 * the micro, and tagged I2C reads and writes. execute returns nullopt for any other opcode so the
 * caller can handle it elsewhere. Each I2C transfer adds its bus time to a running total. It
 * busy-waits only while timing is enabled. m_mutex guards the restart hook, the timing flag and
 * the total.
 */
#include "stm32/Stm32BridgeLink.h"

#include "usb/Usb2Timing.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kModeSwitch = 0xD0;
constexpr std::uint8_t kI2cRead = 0xD1;
constexpr std::uint8_t kI2cWrite = 0xD2;

ScsiReply invalidField()
{
    return ScsiReply::checkCondition(0x05, 0x24, 0x00);
}

// Nobody acknowledged the address, or the transfer broke off.
ScsiReply busError()
{
    return ScsiReply::checkCondition(0x04, 0x00, 0x00);
}

bool tagged(const ScsiCommand& command, std::size_t offset, const char* tag)
{
    const std::size_t length = std::strlen(tag);
    // The CDB must be at least 12 bytes, and the tag's characters, without the terminator, must
    // sit at offset.
    return command.cdb.size() >= 12
        && std::equal(tag, tag + length, command.cdb.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace

Stm32BridgeLink::Stm32BridgeLink(std::shared_ptr<Stm32Micro> micro)
    : m_micro(std::move(micro))
{
}

std::optional<ScsiReply> Stm32BridgeLink::execute(const ScsiCommand& command)
{
    const std::uint8_t opcode = command.cdb.empty() ? 0 : command.cdb[0];
    if (opcode != kModeSwitch && opcode != kI2cRead && opcode != kI2cWrite)
        return std::nullopt;
    return run(command);
}

ScsiReply Stm32BridgeLink::run(const ScsiCommand& command)
{
    const std::uint8_t opcode = command.cdb[0];
    if (opcode == kModeSwitch) {
        // Byte 1 picks the target: 0x01 restarts into the bootloader and 0x02 into the
        // application. Any other value is an invalid field.
        if (!tagged(command, 2, "Nxp") || (command.cdb[1] != 0x01 && command.cdb[1] != 0x02))
            return invalidField();
        const auto into = command.cdb[1] == 0x01 ? Stm32Micro::Running::Bootloader : Stm32Micro::Running::Application;
        std::function<void(Stm32Micro::Running)> restart;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The hook is copied out under the lock and called outside it, so it can call back
            // into the link without deadlocking.
            restart = m_restart;
        }
        if (restart)
            restart(into);
        else
            m_micro->restart(into);
        return ScsiReply::good();
    }
    const bool write = opcode == kI2cWrite;
    if (!tagged(command, 1, write ? "SetLed" : "GetLed"))
        return invalidField();
    const std::uint8_t address = command.cdb[9];
    // The device address is CDB byte 9 and the byte count is byte 10. A write must carry exactly
    // that many data-out bytes.
    const std::size_t count = command.cdb[10];
    if (write) {
        if (command.dataOut.size() != count)
            return invalidField();
        // One byte more than the payload is charged; for example, 4 data bytes cost 5 times
        // kI2cByte.
        charge(count + 1);
        return m_micro->write(address, command.dataOut) ? ScsiReply::good() : busError();
    }
    charge(count + 1);
    Stm32Micro::Bytes data;
    if (!m_micro->read(address, count, data))
        return busError();
    // The read data is cut to what the initiator requested.
    data.resize(std::min<std::size_t>(data.size(), command.requested));
    return ScsiReply::good(std::move(data));
}

void Stm32BridgeLink::onRestart(std::function<void(Stm32Micro::Running)> restart)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restart = std::move(restart);
}

void Stm32BridgeLink::setTimingEnabled(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timing = on;
}

std::chrono::nanoseconds Stm32BridgeLink::i2cCharged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_charged;
}

void Stm32BridgeLink::charge(std::size_t bytes)
{
    const auto cost = static_cast<std::int64_t>(bytes) * kI2cByte;
    bool timing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_charged += cost;
        timing = m_timing;
    }
    // The spin runs outside the lock, so the other calls are not held up while the transfer time
    // passes.
    if (timing)
        spinFor(cost);
}

} // namespace sim
