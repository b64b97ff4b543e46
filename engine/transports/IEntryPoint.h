#pragma once

namespace Talvo {

// Root of every device handle.
class IEntryPoint {
public:
    enum AccessMode : int {};
    enum ShareMode : int {};

    virtual ~IEntryPoint() = default;
    virtual bool validateEntryPoint() const = 0;
};

} // namespace Talvo
