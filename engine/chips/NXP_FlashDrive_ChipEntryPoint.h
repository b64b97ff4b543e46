#pragma once

#include "AbstractDriveEntryPoint.h"
#include "AbstractNXPChipEntryPoint.h"

#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// An NXP micro-controller in its mass-storage bootloader: a small drive with one volume whose file
// "firmware.bin" is the firmware. Updating means overwriting that file.
class NXP_FlashDrive_ChipEntryPointPrivate : public AbstractNXPChipEntryPointPrivate {
public:
    explicit NXP_FlashDrive_ChipEntryPointPrivate(const std::shared_ptr<IEntryPoint>& device);

    bool validateEntryPoint() override;
    std::uint16_t getChipVID() const override;
    std::uint16_t getChipPID() const override;
    std::vector<ChipIOFeatures> getIOFeatures() const override;
    bool update(const nlohmann::json& json) override;
    ChipUpdateErrorType updatingErrorCode() const override;
    std::string getUsbBridgeSerial() const override;
    ChipSubGroupType getChipSubGroupType() const override;
    bool validateFirmwareAfterCopy(const nlohmann::json& update) const override;
    NXPVersion claimNXP() const override;

    // Path of "firmware.bin" on the drive's single volume; empty unless there is exactly one mount point.
    std::string firmwareFilePath() const;
    // The firmware file's bytes; empty when there is no single volume or the file is not a regular file.
    std::vector<std::uint8_t> readFirmwareFile() const;

private:
    bool writeFirmwareFile(const std::vector<std::uint8_t>& image) const;

    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
};

class NXP_FlashDrive_ChipEntryPoint : public AbstractNXPChipEntryPoint {
public:
    explicit NXP_FlashDrive_ChipEntryPoint(const std::shared_ptr<IEntryPoint>& device);
    explicit NXP_FlashDrive_ChipEntryPoint(std::unique_ptr<AbstractNXPChipEntryPointPrivate>&& implementation);
};

} // namespace Talvo
