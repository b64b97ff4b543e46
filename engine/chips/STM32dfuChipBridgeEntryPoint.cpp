/*
 * Updates the STM32 through its USB DFU bootloader, while reading its identity over the bridge's
 * I2C tunnel. Construction queries the version and hardware type at the application address.
 * switchToUpdateMode sends the bridge's mode switch and waits one second. update then looks up the
 * single attached DFU device and downloads the image to it. download takes the device lookup as a
 * function, so its order of checks applies to whichever device source is passed.
 */
#include "STM32dfuChipBridgeEntryPoint.h"

#include "Clock.h"
#include "dfu/DFUEnumerator.h"
#include "Logging.h"

#include <exception>

namespace Talvo {

using Private = STM32dfuChipBridgeEntryPointPrivate;

Private::STM32dfuChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : STM32I2CTunnel(std::dynamic_pointer_cast<AbstractDriveEntryPoint>(device), kApplicationAddress)
    , m_subGroup(subGroup)
{
    claimIdentity();
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return ChipSubGroupType::ASMQuorrin;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::STM32DFUbridge;
}

bool Private::switchMode(Mode mode)
{
    // No reset is sent and m_i2cAddress never moves here; the image travels over USB, not I2C.
    const bool sent = sendModeSwitch(mode);
    // The STM32 restarts into its bootloader whatever the command reported.
    if (mode == Mode::Update)
        Clock::sleepFor(std::chrono::seconds(1));
    return sent;
}

bool Private::update(const nlohmann::json& json)
{
    // Passes preparedStm32Device as the device source and kFlashStart as the download start.
    return download(json, hasFeature(ChipIOFeatures::Write), &preparedStm32Device, kFlashStart, m_error);
}

std::shared_ptr<DFUEntryPoint> Private::preparedStm32Device()
{
    const auto devices = DFUEnumerator::enumerate(kDfuVendorId, kDfuProductId);
    // Zero or several matching devices both give null, as does a failed preparation.
    if (devices.size() != 1 || !devices.front()->prepareForUpdate())
        return nullptr;
    return devices.front();
}

bool Private::download(const nlohmann::json& json, bool writable,
    const std::function<std::shared_ptr<DFUEntryPoint>()>& preparedDevice, std::uint32_t startAddress,
    ChipUpdateErrorType& error)
{
    try {
        if (!acceptsUpdate(json, writable, error))
            return false;
        // The device is prepared before the image is fetched, so a missing device reports
        // TargetDriveNotAccessible even if the image would also be refused.
        const std::shared_ptr<DFUEntryPoint> device = preparedDevice();
        if (!device) {
            Logging::error() << "Error when DFU preparation";
            error = ChipUpdateErrorType::TargetDriveNotAccessible;
            return false;
        }
        const std::optional<std::vector<std::uint8_t>> image = updateImage(json, EmptyImage::Refused, error);
        if (!image)
            return false;
        // Erasing and writing happen inside uploadFirmware, in kBlockSize steps.
        if (!device->uploadFirmware(*image, startAddress, kBlockSize)) {
            Logging::error() << "Error occured when download Firmware";
            error = ChipUpdateErrorType::WriteFirmwareFailed;
            return false;
        }
        error = ChipUpdateErrorType::NoError;
        return true;
    } catch (const std::exception& exception) {
        Logging::error() << "Exception: " << exception.what();
    } catch (...) {
    }
    // Reached only through a caught exception; every other path has already set error.
    error = ChipUpdateErrorType::OtherError;
    return false;
}

STM32dfuChipBridgeEntryPoint::STM32dfuChipBridgeEntryPoint(
    ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : AbstractChipEntryPoint(std::make_unique<Private>(subGroup, std::move(device)))
{
}

Private& STM32dfuChipBridgeEntryPoint::stm32() const
{
    return static_cast<Private&>(implementation());
}

bool STM32dfuChipBridgeEntryPoint::switchToUpdateMode()
{
    return stm32().switchMode(Private::Mode::Update);
}

bool STM32dfuChipBridgeEntryPoint::switchToNormalMode()
{
    return stm32().switchMode(Private::Mode::Normal);
}

} // namespace Talvo
