#pragma once

namespace Talvo {

// Root of every device handle: drives, HID devices and devices in DFU mode.
class IEntryPoint {
public:
    // How a handle is opened. Drive discovery accepts both and does not use them.
    enum class AccessMode { None = 0, Read = 1, Write = 2, ReadWrite = 3 };
    enum class ShareMode { Exclusive = 0, Shared = 1 };

    virtual ~IEntryPoint() = default;
    // Whether the handle reaches a usable device.
    virtual bool validateEntryPoint() const = 0;
};

} // namespace Talvo
