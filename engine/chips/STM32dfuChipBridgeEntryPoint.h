#pragma once

#include "AbstractChipEntryPoint.h"
#include "STM32I2CTunnel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

class DFUEntryPoint;
class IEntryPoint;

// Driver of an STM32 behind a drive's bridge whose bootloader is reached over USB: the version and
// hardware type come over the bridge's I2C tunnel (always at 0x30), the bridge's mode switch restarts
// the STM32 into its DFU bootloader (0483:DF11), and the image is downloaded there.
class STM32dfuChipBridgeEntryPointPrivate : public STM32I2CTunnel {
public:
    static constexpr std::uint16_t kDfuVendorId = 0x0483;
    static constexpr std::uint16_t kDfuProductId = 0xDF11;
    static constexpr std::uint32_t kFlashStart = 0x08000000;
    static constexpr std::uint32_t kBlockSize = 2048;

    STM32dfuChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

    bool update(const nlohmann::json& json) override;
    ChipSubGroupType getChipSubGroupType() const override;
    ChipGroupType getChipGroupType() const override;

    bool switchMode(Mode mode);

    // The DFU download every STM32 DFU driver shares: the write feature, a non-empty object, the DFU
    // device prepared (before the image is looked at), the image, then erase and download from
    // `startAddress` in 2048-byte blocks. Sets `error` on every path.
    static bool download(const nlohmann::json& json, bool writable,
        const std::function<std::shared_ptr<DFUEntryPoint>()>& preparedDevice, std::uint32_t startAddress,
        ChipUpdateErrorType& error);
    // The one attached 0483:DF11 device, prepared for the update; null unless there is exactly one and
    // it prepares.
    static std::shared_ptr<DFUEntryPoint> preparedStm32Device();

private:
    ChipSubGroupType m_subGroup;
};

class STM32dfuChipBridgeEntryPoint : public AbstractChipEntryPoint {
public:
    STM32dfuChipBridgeEntryPoint(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

    bool switchToUpdateMode();
    bool switchToNormalMode();

private:
    STM32dfuChipBridgeEntryPointPrivate& stm32() const;
};

} // namespace Talvo
