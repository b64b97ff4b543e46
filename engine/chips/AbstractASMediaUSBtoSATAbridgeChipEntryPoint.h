#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"
#include "passthrough/SCSIPassthrough.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Talvo {

// Driver of the ASMedia USB-to-SATA bridges: a 128-byte configuration block and the firmware live in
// the bridge's EEPROM and are reached with vendor SCSI commands through the drive behind the bridge.
class AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate : public AbstractChipEntryPointPrivate {
public:
    // The bridge's configuration block as stored in its EEPROM; numbers little-endian.
    struct EepromConfigData {
        static constexpr std::size_t kSize = 128;
        static constexpr std::size_t kSerialOffset = 4;
        static constexpr std::size_t kSerialSize = 16;
        static constexpr std::size_t kSerialTailOffset = 20; // set to FF FF FF FF with a generated serial
        static constexpr std::size_t kManufacturerOffset = 24;
        static constexpr std::size_t kManufacturerSize = 44;
        static constexpr std::size_t kProductOffset = 68;
        static constexpr std::size_t kProductSize = 48;
        static constexpr std::size_t kVendorIdOffset = 116;
        static constexpr std::size_t kProductIdOffset = 118;
        static constexpr std::size_t kDeviceRevisionOffset = 120;
        static constexpr std::size_t kLangIdOffset = 122;
        static constexpr std::size_t kHostUsbOffset = 124;
        static constexpr std::size_t kPowerModeOffset = 125;
        static constexpr std::size_t kSignatureOffset = 126;
        static constexpr std::size_t kChecksumOffset = 127;

        std::array<std::uint8_t, kSize> bytes {};

        std::uint16_t word(std::size_t offset) const;
        void setWord(std::size_t offset, std::uint16_t value);
        // A text field: the bytes before the first 0x00 or 0xFF.
        std::string text(std::size_t offset, std::size_t size) const;
        // Fills the field with 0xFF and puts the text at its start.
        void setText(std::size_t offset, std::size_t size, const std::string& text);
    };

    AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate(
        ChipSubGroupType subGroup, std::shared_ptr<AbstractDriveEntryPoint> drive);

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

    const EepromConfigData& configuration() const { return m_config; }

    void actualizeEEPROM();
    std::pair<bool, EepromConfigData> retrieveEEPROM() const;

    // Vendor commands; each refuses to send (and logs) when the drive is missing or invalid.
    std::vector<std::uint32_t> inquiry() const;
    bool readConfigInEEPROM(std::uint8_t length, std::uint8_t* buffer) const;
    bool writeConfigurationInEEPROM(std::uint8_t length, std::uint8_t* buffer) const;
    bool writeFirmwareInEEPROM(std::size_t size, std::uint8_t* buffer) const;
    bool readRegister(std::uint16_t address, std::uint8_t length, std::uint8_t* buffer) const;
    bool cpuReset() const;
    bool disconnect() const;
    bool unMountDisk() const;

    static std::uint8_t calcFirmwareSignature(ChipSubGroupType subGroup);
    static std::uint8_t calcConfigurationCheckSum(const EepromConfigData& config);
    // The image as the bridge takes it: length, binary, signature byte, binary checksum and, for the
    // chips that need it, four zero bytes. Empty for an empty binary or one whose length does not fit
    // the 16-bit length field.
    static std::vector<std::uint8_t> generateFirmwareImage(
        const std::vector<std::uint8_t>& binary, std::uint8_t chipSignature, bool fourZeros);
    // Applies the "Specific" overrides of an update object; true when it names the serial number.
    static bool applyConfigurationOverrides(const nlohmann::json& specific, EepromConfigData& config);

    bool updateDeviceFirmware(const std::vector<std::uint8_t>& binary, EepromConfigData config);
    bool getConnectedDriveAccessError() const;

private:
    bool send(int type, std::uint64_t length, const std::vector<std::uint8_t>& cdb, std::uint8_t* buffer) const;
    static void generateSerialNumber(EepromConfigData& config);

    ChipSubGroupType m_subGroup;
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
    EepromConfigData m_config;
    SCSIPassthrough m_passthrough;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
};

class AbstractASMediaUSBtoSATAbridgeChipEntryPoint : public AbstractChipEntryPoint {
public:
    AbstractASMediaUSBtoSATAbridgeChipEntryPoint(
        ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
    explicit AbstractASMediaUSBtoSATAbridgeChipEntryPoint(
        std::unique_ptr<AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate>&& implementation);

    // The configuration block read when the driver was built.
    std::string getSerialNumber() const;
    std::string getManufacturerName() const;
    std::string getProductName() const;
    std::uint16_t getVendorId() const;
    std::uint16_t getProductId() const;
    std::uint16_t getDeviceRevision() const;
    std::uint16_t getLangId() const;
    std::uint8_t getHostUSB() const;
    std::uint8_t getPowerMode() const;
    std::uint8_t getConfigurationSignature() const;

private:
    const AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::EepromConfigData& config() const;
};

} // namespace Talvo
