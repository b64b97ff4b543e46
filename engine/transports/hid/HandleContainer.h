#pragma once

#include "IEntryPoint.h"
#include "IOHIDDevicePtr.h"

#include <string>

namespace Talvo {

// What every report provider and the HID handle hold: the device, its registry path and the modes the
// handle was made with. Share mode 0 opens the device seized (exclusive), any other value shared.
class HandleContainer {
public:
    HandleContainer(std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share);
    virtual ~HandleContainer();

    // Looks the path up and opens the device. The device is kept only when it opened, so a container
    // whose open failed does not count as open.
    bool open();
    bool isOpen() const { return static_cast<bool>(device); }

    IOHIDDevicePtr device;
    std::wstring path;
    IEntryPoint::AccessMode accessMode;
    IEntryPoint::ShareMode shareMode;
};

} // namespace Talvo
