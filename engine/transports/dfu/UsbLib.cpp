/*
 * Thin owning wrappers over the platform USB layer: one shared session, a snapshot of its device
 * list, a configuration descriptor read and an opened device. A DevicesList asks CtxHolder for the
 * shared session and fills itself from that session's device list. A device taken from the list
 * can be passed to a DeviceHolder, which opens it and reads vendor, product and serial from its
 * descriptors. Each failure leaves its object empty rather than throwing.
 */
#include "UsbLib.h"

#include "Logging.h"

#include <array>
#include <mutex>

namespace UsbLib {

CtxHolder::CtxHolder()
    : m_context(platform::usb::currentBackend()->createContext())
{
}

CtxHolder::~CtxHolder() = default;

std::shared_ptr<CtxHolder> CtxHolder::getContextHolder()
{
    static std::mutex mutex;
    static std::shared_ptr<CtxHolder> shared;
    static uint64_t generation = 0;
    // The mutex guards all three statics, so two first callers cannot each create a session. A
    // change of backend generation replaces the shared holder, while earlier owners keep the old
    // one alive.
    std::lock_guard<std::mutex> lock(mutex);
    const uint64_t current = platform::usb::backendGeneration();
    if (!shared || generation != current) {
        shared = std::make_shared<CtxHolder>();
        generation = current;
    }
    return shared;
}

DevicesList::DevicesList()
{
    const std::shared_ptr<CtxHolder> holder = CtxHolder::getContextHolder();
    Context* context = holder->getContext();
    if (!context)
        return;
    const long count = context->getDeviceList(m_devices);
    // A negative count is an error. The list is cleared, so the count stays 0 and getDevice
    // returns null for every index.
    if (count < 0) {
        m_devices.clear();
        return;
    }
    // The count comes from the filled vector, not from the returned value.
    m_count = static_cast<long>(m_devices.size());
}

DevicesList::~DevicesList() = default;

std::shared_ptr<Device> DevicesList::getDevice(long index) const
{
    // With a count of 3, an index of 3 or -1 gives null.
    if (index < 0 || index >= m_count)
        return nullptr;
    return m_devices[static_cast<size_t>(index)];
}

ConfigDesc::ConfigDesc(uint8_t index, const Device& device)
{
    // On a failed read the pointer is reset, so getCnf returns null.
    if (device.getConfigDescriptor(index, m_config) < 0)
        m_config.reset();
}

ConfigDesc::~ConfigDesc() = default;

DeviceHolder::DeviceHolder(std::shared_ptr<Device> device)
{
    if (!device)
        return;
    const int rc = device->open(m_handle);
    // Both a negative code and a null handle count as failure. The device is then not kept, so
    // getHwDesc returns an empty HwDesc.
    if (rc < 0 || !m_handle) {
        m_handle.reset();
        Talvo::Logging::error() << "Cannot open DFU error " << platform::usb::errorName(rc);
        return;
    }
    m_device = std::move(device);
}

DeviceHolder::~DeviceHolder()
{
    // The handle closes before the device reference goes.
    m_handle.reset();
}

HwDesc DeviceHolder::getHwDesc() const
{
    HwDesc desc;
    if (!m_device)
        return desc;
    platform::usb::DeviceDescriptor d;
    if (m_device->getDeviceDescriptor(d) < 0) {
        Talvo::Logging::error() << "failed to get device descriptor";
        return desc;
    }
    desc.vendorId = d.idVendor;
    desc.productId = d.idProduct;
    std::array<unsigned char, 256> buffer {};
    // The buffer is zero-filled and at most 255 bytes are requested, so the last byte always stays
    // 0 and assign stops there. With no handle or no serial index, the serial is empty.
    if (m_handle && d.iSerialNumber != 0)
        m_handle->stringDescriptorAscii(d.iSerialNumber, buffer.data(), static_cast<int>(buffer.size() - 1));
    desc.serial.assign(reinterpret_cast<const char*>(buffer.data()));
    return desc;
}

} // namespace UsbLib
