/*
 * Drives an NXP controller through vendor SCSI commands of the drive's bridge, all sent by one
 * SCSIPassthrough built on the same drive as m_drive. getCommand frames the vendor read that
 * claimNXP uses once at construction; getFirmwareVersion and fillSpecificJSON format that stored
 * version. getUsbBridgeSerial reads the 128-byte configuration block, and switchMode sends the
 * mode switch that the public entry point exposes. update always fails.
 */
#include "SCSItoNXPChipBridgeEntryPoint.h"

#include "CommandBlock.h"

#include <algorithm>

namespace Talvo {

namespace {

using Private = SCSItoNXPChipBridgeEntryPointPrivate;

constexpr std::uint8_t kVendorRead = 0xD1;
constexpr std::uint8_t kModeSwitch = 0xD0;
constexpr std::uint8_t kReadConfig = 0xE0;
constexpr std::uint8_t kConfigSize = 0x80;
constexpr std::size_t kSerialOffset = 4;
constexpr std::size_t kSerialSize = 16;
constexpr std::uint8_t kVersionValue = 0x01;

std::shared_ptr<AbstractDriveEntryPoint> asDrive(const std::shared_ptr<IEntryPoint>& device)
{
    return std::dynamic_pointer_cast<AbstractDriveEntryPoint>(device);
}

} // namespace

Private::SCSItoNXPChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device)
    : m_subGroup(subGroup)
    , m_passthrough(asDrive(device))
    , m_drive(asDrive(device))
{
    // The version is read only here; later reports use this stored copy even if the controller
    // changes.
    m_version = claimNXP();
}

bool Private::getCommand(Commands command, std::uint8_t value, std::uint8_t* buffer, std::uint8_t length) const
{
    if (!m_drive)
        return false;
    // An 11-byte CDB: opcode, the ASCII text "GetLed", value, command, a zero byte and length;
    // length is also the size of the data read in.
    const auto cdb = commandBlock({ kVendorRead, 'G', 'e', 't', 'L', 'e', 'd', value, command, 0x00, length });
    return m_passthrough.sendCommand(SCSICommandTypeDataIn, length, cdb, buffer);
}

NXPVersion Private::claimNXP() const
{
    NXPVersion version {};
    // A failed read leaves no partial data: the whole version is zeroed.
    if (!getCommand(NXPVersionCommand, kVersionValue, version.data(), static_cast<std::uint8_t>(version.size())))
        version.fill(0);
    return version;
}

bool Private::readConfigInEEPROM(std::uint8_t length, std::uint8_t* buffer) const
{
    // Unlike getCommand, this also requires the drive to be valid, not only present.
    if (!m_drive || !m_drive->validateEntryPoint())
        return false;
    return m_passthrough.sendCommand(
        SCSICommandTypeDataIn, length, commandBlock({ kReadConfig, 0, 0, 0, length }), buffer);
}

bool Private::switchMode(Mode mode) const
{
    if (!m_drive)
        return false;
    // Update selects 0x01 and any other mode 0x02; the command sends no data.
    const std::uint8_t target = mode == Update ? 0x01 : 0x02;
    return m_passthrough.sendCommand(
        SCSICommandTypeDataOut, 0, commandBlock({ kModeSwitch, target, 'N', 'x', 'p' }), nullptr);
}

bool Private::validateEntryPoint()
{
    return m_drive && m_drive->validateEntryPoint();
}

std::string Private::getFirmwareVersion()
{
    return AbstractNXPChipEntryPointPrivate::nxpVersionString(m_version);
}

std::uint16_t Private::getChipVID() const
{
    return m_drive ? m_drive->getVendorID() : 0;
}

std::uint16_t Private::getChipPID() const
{
    return m_drive ? m_drive->getProductID() : 0;
}

nlohmann::json Private::fillSpecificJSON()
{
    return AbstractNXPChipEntryPointPrivate::versionJSON(m_version,
        { "SCSI_to_NXP_HardwareType", "SCSI_to_NXP_Version", "SCSI_to_NXP_MajorVersion", "SCSI_to_NXP_MinorVersion",
            "SCSI_to_NXP_SubVersion" });
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    // Write is reported whenever the cast to a drive succeeded, without checking that the drive is
    // valid.
    if (m_drive)
        return { ChipIOFeatures::Read, ChipIOFeatures::Write };
    return { ChipIOFeatures::None };
}

bool Private::update(const nlohmann::json&)
{
    return false;
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return ChipUpdateErrorType::OtherError;
}

std::string Private::getUsbBridgeSerial() const
{
    std::uint8_t config[kConfigSize] = {};
    if (!readConfigInEEPROM(kConfigSize, config))
        return std::string();
    // The serial occupies bytes 4 to 19 and stops at the first 0x00 or 0xFF, so a full 16 bytes is
    // the longest result and a block starting 0x00 at byte 4 gives "".
    const std::uint8_t* begin = config + kSerialOffset;
    const std::uint8_t* end
        = std::find_if(begin, begin + kSerialSize, [](std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
    return std::string(begin, end);
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    // Reported for every controller of the family, whatever the driver was built for.
    return ChipSubGroupType::Quib;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::SCSItoNXPbridge;
}

SCSItoNXPChipBridgeEntryPoint::SCSItoNXPChipBridgeEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device)
    : AbstractChipEntryPoint(std::make_unique<SCSItoNXPChipBridgeEntryPointPrivate>(subGroup, device))
{
}

const SCSItoNXPChipBridgeEntryPointPrivate& SCSItoNXPChipBridgeEntryPoint::bridge() const
{
    // The downcast holds because the constructor hands a SCSItoNXPChipBridgeEntryPointPrivate to
    // the base, from which implementation() returns the object.
    return static_cast<const SCSItoNXPChipBridgeEntryPointPrivate&>(implementation());
}

bool SCSItoNXPChipBridgeEntryPoint::switchToUpdateMode()
{
    return bridge().switchMode(SCSItoNXPChipBridgeEntryPointPrivate::Update);
}

bool SCSItoNXPChipBridgeEntryPoint::switchToNormalMode()
{
    return bridge().switchMode(SCSItoNXPChipBridgeEntryPointPrivate::Normal);
}

} // namespace Talvo
