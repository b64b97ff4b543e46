/*
 * Wraps one USB device holder. The constructor copies vendor, product and serial from its hardware
 * descriptor once. The update methods pass the same holder first to the STM32 preparation step and
 * then to a DfuSe writer that is built anew for each upload.
 */
#include "DFUEntryPoint.h"

#include "DfuSeDevice.h"
#include "STM32dfu.h"

namespace Talvo {

struct DFUEntryPoint::Data {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;
    std::shared_ptr<UsbLib::DeviceHolder> holder;
};

DFUEntryPoint::DFUEntryPoint(std::shared_ptr<UsbLib::DeviceHolder> holder)
    : m_data(std::make_unique<Data>())
{
    // A null holder leaves the IDs zero and the serial empty, and validateEntryPoint then reports
    // false.
    if (holder) {
        const UsbLib::HwDesc desc = holder->getHwDesc();
        m_data->vendorId = desc.vendorId;
        m_data->productId = desc.productId;
        m_data->serial = desc.serial;
    }
    m_data->holder = std::move(holder);
}

DFUEntryPoint::~DFUEntryPoint() = default;

bool DFUEntryPoint::validateEntryPoint() const
{
    return m_data->holder != nullptr;
}

uint16_t DFUEntryPoint::getVendorID() const
{
    return m_data->vendorId;
}

uint16_t DFUEntryPoint::getProductID() const
{
    return m_data->productId;
}

std::string DFUEntryPoint::getSerial() const
{
    return m_data->serial;
}

bool DFUEntryPoint::prepareForUpdate()
{
    return DFU::STM32dfu::prepare(m_data->holder);
}

bool DFUEntryPoint::uploadFirmware(const std::vector<uint8_t>& image, uint32_t startAddress, uint32_t chunkSize)
{
    DFU::SeDevice device(DFU::Device(m_data->holder), startAddress, chunkSize);
    return device.uploadBinFirmware(image);
}

} // namespace Talvo
