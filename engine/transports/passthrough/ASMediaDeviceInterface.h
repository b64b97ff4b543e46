#pragma once

#include "DeviceInterfaceMacBase.h"

#include <cstdint>

// The pass-through's device interface: it keeps the name it is given as the BSD name whatever its
// length, so its open always finds the driver service by BSD name. Always owned by a shared pointer.
namespace com_mirrane_IOSED01 {

class ASMediaDeviceInterface : public DeviceInterfaceMacBase {
public:
    ASMediaDeviceInterface(char const* bsdName, std::uint32_t transport);
};

} // namespace com_mirrane_IOSED01
