#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"
#include "JMicronPassthrough.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// Driver of an NVMe SSD behind a JMicron USB-to-NVMe bridge: NVMe admin commands through the bridge's
// tunnel, each under the drive's session lock. The identity and the firmware-slot log are read once,
// when the driver is built; an update downloads the image in 32 KiB pieces and commits it to a slot,
// where it starts at the SSD's next reset.
class JMicronToNVMEChipBridgeEntryPointPrivate : public AbstractChipEntryPointPrivate {
public:
    struct NvmeFirmwareInfo {
        std::string firmwareRevision;
        std::string serialNumber;
        std::string modelNumber;
        int activeFirmwareInfo = 0;
        std::array<std::string, 7> slots; // slot 1 to slot 7
        int slotCount = 0;
        int firstSlotReadOnly = 0;
    };

    JMicronToNVMEChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<AbstractDriveEntryPoint> drive);

    bool validateEntryPoint() override;
    std::string getFirmwareVersion() override;
    std::uint16_t getChipVID() const override;
    std::uint16_t getChipPID() const override;
    nlohmann::json fillSpecificJSON() override;
    std::vector<ChipIOFeatures> getIOFeatures() const override;
    bool update(const nlohmann::json& json) override;
    ChipUpdateErrorType updatingErrorCode() const override;
    std::string getUsbBridgeSerial() const override;
    ChipSubGroupType getChipSubGroupType() const override;
    ChipGroupType getChipGroupType() const override;

    NvmeFirmwareInfo claimFirmwareInfo() const;
    bool transmitCommand(JMicronPassthrough::Direction direction, std::uint8_t opcode, std::uint32_t dword10,
        std::uint32_t dword11, std::uint32_t length, std::uint8_t* data) const;
    bool uploadFirmware(const std::vector<std::uint8_t>& image);
    bool activateFirmware();
    std::chrono::milliseconds maxSessionLockTimeout() const { return std::chrono::milliseconds(1000); }

    const NvmeFirmwareInfo& firmwareInfo() const { return m_info; }
    // "KWPDC001" becomes "KWPD.C0.01"; a text of 5 characters or fewer stays as it is.
    static std::string formatRevision(const std::uint8_t* field);

private:
    ChipSubGroupType m_subGroup;
    JMicronPassthrough m_tunnel;
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
    NvmeFirmwareInfo m_info;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
};

class JMicronToNVMEChipBridgeEntryPoint : public AbstractChipEntryPoint {
public:
    JMicronToNVMEChipBridgeEntryPoint(ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& entryPoint);
};

} // namespace Talvo
