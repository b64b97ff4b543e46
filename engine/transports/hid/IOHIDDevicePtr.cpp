/*
 * Wraps a platform HID device in a shared Holder, so copies of IOHIDDevicePtr share one device,
 * and the last copy's Holder destructor decides whether to close it.
 */
#include "IOHIDDevicePtr.h"

#include "hid/Hid.h"

namespace Talvo {

struct IOHIDDevicePtr::Holder {
    std::shared_ptr<platform::hid::Device> device;

    ~Holder()
    {
        namespace reg = platform::registry;
        std::string className;
        // When the service's class name can't be read, the device is left unclosed.
        if (reg::getClassName(device->service(), className) != platform::status::success)
            return;
        platform::ValueRef transport(device->copyProperty("Transport"));
        platform::ValueRef location(device->copyProperty("LocationID"));
        // Closes only when both properties can still be copied from the device.
        if (transport && location)
            device->close(0);
    }
};

IOHIDDevicePtr::IOHIDDevicePtr(platform::registry::ObjectHandle service)
{
    // When create returns nothing, m_holder stays null, so get returns nullptr and the pointer
    // tests false.
    if (auto device = platform::hid::Device::create(service))
        m_holder = std::make_shared<Holder>(Holder { std::move(device) });
}

platform::hid::Device* IOHIDDevicePtr::get() const
{
    return m_holder ? m_holder->device.get() : nullptr;
}

} // namespace Talvo
