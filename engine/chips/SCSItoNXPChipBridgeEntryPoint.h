#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"
#include "AbstractNXPChipEntryPoint.h"
#include "passthrough/SCSIPassthrough.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// An NXP micro-controller behind a drive's USB-to-SATA bridge, reached with the bridge's vendor
// commands: its version through a vendor read, the bridge's serial from its configuration block, and a
// switch between normal mode and the controller's mass-storage bootloader. It writes no firmware itself.
class SCSItoNXPChipBridgeEntryPointPrivate : public AbstractChipEntryPointPrivate {
public:
    enum Commands : std::uint8_t { NXPVersionCommand = 3 };
    enum Mode : std::uint8_t { Normal = 0, Update = 1 };

    SCSItoNXPChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device);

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

    NXPVersion claimNXP() const;
    bool getCommand(Commands command, std::uint8_t value, std::uint8_t* buffer, std::uint8_t length) const;
    bool readConfigInEEPROM(std::uint8_t length, std::uint8_t* buffer) const;
    bool switchMode(Mode mode) const;

private:
    ChipSubGroupType m_subGroup;
    SCSIPassthrough m_passthrough;
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
    NXPVersion m_version {};
};

class SCSItoNXPChipBridgeEntryPoint : public AbstractChipEntryPoint {
public:
    SCSItoNXPChipBridgeEntryPoint(ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device);

    // Restarts the controller into its mass-storage bootloader; no pause follows.
    bool switchToUpdateMode();
    bool switchToNormalMode();

private:
    const SCSItoNXPChipBridgeEntryPointPrivate& bridge() const;
};

} // namespace Talvo
