#pragma once

#include "registry/Registry.h"

#include <memory>

namespace platform::hid {
class Device;
}

namespace Talvo {

// Shared owner of one HID device object. The last owner closes the device, when it is still attached
// and still describes itself as a device ("Transport" and "LocationID").
class IOHIDDevicePtr {
public:
    IOHIDDevicePtr() = default;
    // A device object for the service; empty for service 0 or a service that is no HID device.
    explicit IOHIDDevicePtr(platform::registry::ObjectHandle service);

    platform::hid::Device* get() const;
    explicit operator bool() const { return get() != nullptr; }
    void reset() { m_holder.reset(); }

private:
    struct Holder;
    std::shared_ptr<Holder> m_holder;
};

} // namespace Talvo
