/*
 * Passes the name to the base as a BSD name without a second argument, then records the transport
 * the caller chose.
 */
#include "ASMediaDeviceInterface.h"

namespace com_mirrane_IOSED01 {

ASMediaDeviceInterface::ASMediaDeviceInterface(char const* bsdName, std::uint32_t t)
    : DeviceInterfaceMacBase(bsdName, nullptr, NameIsBSDName {})
{
    transport = t;
}

} // namespace com_mirrane_IOSED01
