#pragma once

#include "AbstractChipEntryPoint.h"
#include "STM32I2CTunnel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

class IEntryPoint;

// Driver of an STM32 behind a drive's USB-to-SATA bridge, reached over the bridge's I2C bus: the
// application's packet protocol at 0x30 for the version and hardware type, the STM32's I2C system
// bootloader (0x3B, or 0x5D on sub-group 26) to write the flash.
class SCSItoSTM32ChipBridgeEntryPointPrivate : public STM32I2CTunnel {
public:
    // Bootloader reply bytes.
    static constexpr std::uint8_t kAck = 0x79;
    static constexpr std::uint8_t kNack = 0x1F;
    static constexpr std::uint8_t kBusy = 0x76;
    static constexpr std::uint32_t kFlashStart = 0x08000000;
    // A device that answers BUSY for longer than this is stuck (a mass erase of a large flash takes
    // tens of seconds).
    static constexpr std::chrono::seconds kBusyBound { 60 };

    SCSItoSTM32ChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

    bool update(const nlohmann::json& json) override;
    ChipSubGroupType getChipSubGroupType() const override;
    ChipGroupType getChipGroupType() const override;

    bool reset();
    bool switchMode(Mode mode);
    bool sendUpdateCommand(std::uint8_t code);
    bool getAckTimeout(int seconds);
    bool getAck() { return getAckTimeout(0); }
    bool info();
    bool eraseMemory();
    bool writeMemory(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool init();

    std::size_t blockSize() const;
    std::uint8_t bootloaderAddress() const;
    std::uint8_t i2cAddress() const { return m_i2cAddress; }

private:
    bool updateFirmware(const nlohmann::json& json);

    ChipSubGroupType m_subGroup;
};

class SCSItoSTM32ChipBridgeEntryPoint : public AbstractChipEntryPoint {
public:
    SCSItoSTM32ChipBridgeEntryPoint(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

    bool switchToUpdateMode();
    bool switchToNormalMode();

private:
    SCSItoSTM32ChipBridgeEntryPointPrivate& stm32() const;
};

} // namespace Talvo
