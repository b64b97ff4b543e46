/*
 * Routes the bridge's D0 and D1 vendor blocks to the controller and returns nullopt for every
 * other CDB, so the bridge answers those itself. vendorRead reports the controller's version
 * bytes. modeSwitch asks the controller to restart into or out of its bootloader after m_restart.
 * Both refuse with Invalid Field when the controller is gone or the CDB lacks its tag.
 */
#include "NxpBehindBridge.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kModeSwitch = 0xD0;
constexpr std::uint8_t kVendorRead = 0xD1;
constexpr std::uint8_t kVersionSelector = 0x03;
constexpr std::uint8_t kVersionValue = 0x01;

ScsiReply invalidField()
{
    // Sense key 05 with ASC 24: illegal request, invalid field in CDB.
    return ScsiReply::checkCondition(0x05, 0x24, 0x00);
}

bool carries(const ScsiCommand& command, std::size_t offset, const char* text)
{
    // Compares the text without its terminator, and only when the CDB is long enough: "GetLed" at
    // offset 1 needs at least 7 bytes.
    const std::size_t length = std::strlen(text);
    return command.cdb.size() >= offset + length && std::memcmp(command.cdb.data() + offset, text, length) == 0;
}

} // namespace

NxpBehindBridge::NxpBehindBridge(std::weak_ptr<NxpController> controller, std::chrono::milliseconds restart)
    : m_controller(std::move(controller))
    , m_restart(restart)
{
}

std::optional<ScsiReply> NxpBehindBridge::execute(const ScsiCommand& command)
{
    if (command.cdb.empty())
        return std::nullopt;
    switch (command.cdb[0]) {
    case kVendorRead:
        return vendorRead(command);
    case kModeSwitch:
        return modeSwitch(command);
    default:
        return std::nullopt;
    }
}

ScsiReply NxpBehindBridge::vendorRead(const ScsiCommand& command) const
{
    const std::shared_ptr<NxpController> controller = m_controller.lock();
    // The controller is locked on each call, so once the test has released it, every block is
    // refused.
    if (!controller || command.cdb.size() < 11 || !carries(command, 1, "GetLed"))
        return invalidField();
    // Byte 7 holds the value, byte 8 the selector and byte 10 the allocation length.
    const std::uint8_t value = command.cdb[7];
    const std::uint8_t selector = command.cdb[8];
    const std::size_t length = command.cdb[10];
    // In its bootloader the controller does not answer on its bus.
    if (selector != kVersionSelector || value != kVersionValue || controller->inBootloader())
        return ScsiReply::checkCondition(0x04, 0x00, 0x00);
    const NxpVersion version = controller->version();
    std::vector<std::uint8_t> data(version.begin(), version.end());
    // Returns the shortest of the version, the CDB's length byte and the host's requested length:
    // a length byte of 3 returns the first three version bytes.
    data.resize(std::min<std::size_t>({ data.size(), length, static_cast<std::size_t>(command.requested) }));
    return ScsiReply::good(std::move(data));
}

ScsiReply NxpBehindBridge::modeSwitch(const ScsiCommand& command) const
{
    const std::shared_ptr<NxpController> controller = m_controller.lock();
    if (!controller || command.cdb.size() < 5 || !carries(command, 2, "Nxp"))
        return invalidField();
    switch (command.cdb[1]) {
    case 0x01:
        // The restart runs on the controller's worker after m_restart. Good status is returned
        // even when the controller's mode refuses the switch and it does nothing.
        controller->enterBootloader(m_restart);
        return ScsiReply::good();
    case 0x02:
        controller->leaveBootloader(m_restart);
        return ScsiReply::good();
    default:
        return invalidField();
    }
}

} // namespace sim
