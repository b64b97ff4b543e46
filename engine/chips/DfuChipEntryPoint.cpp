/*
 * Driver for a device already in DFU mode: it keeps the device only if it is a DFUEntryPoint,
 * reports fixed identity values, and passes updates to the STM32 bridge driver's download routine.
 */
#include "DfuChipEntryPoint.h"

#include "dfu/DFUEntryPoint.h"
#include "STM32dfuChipBridgeEntryPoint.h"

namespace Talvo {

using Private = DfuChipEntryPointPrivate;

Private::DfuChipEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : m_subGroup(subGroup)
    , m_device(std::dynamic_pointer_cast<DFUEntryPoint>(device))
{
}

bool Private::validateEntryPoint()
{
    return m_device && m_device->validateEntryPoint();
}

std::string Private::getFirmwareVersion()
{
    return "0.0.1";
}

std::uint16_t Private::getChipVID() const
{
    return m_device ? m_device->getVendorID() : 0;
}

std::uint16_t Private::getChipPID() const
{
    return m_device ? m_device->getProductID() : 0;
}

nlohmann::json Private::fillSpecificJSON()
{
    return { { "HardwareType", "0xFF" } };
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    // Both features are always listed, so the Write check in update always passes here.
    return { ChipIOFeatures::Write, ChipIOFeatures::Read };
}

bool Private::update(const nlohmann::json& json)
{
    // The lambda captures this local copy by reference; it yields the device only after
    // prepareForUpdate succeeds, and null otherwise.
    const std::shared_ptr<DFUEntryPoint> device = m_device;
    return STM32dfuChipBridgeEntryPointPrivate::download(
        json, hasFeature(ChipIOFeatures::Write),
        [&device] { return device && device->prepareForUpdate() ? device : nullptr; }, kStartAddress, m_error);
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return m_error;
}

std::string Private::getUsbBridgeSerial() const
{
    return m_device ? "DFUBRIDGE" : std::string();
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return m_subGroup;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::HIDDFUbridge;
}

DfuChipEntryPoint::DfuChipEntryPoint(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : AbstractChipEntryPoint(std::make_unique<Private>(subGroup, std::move(device)))
{
}

} // namespace Talvo
