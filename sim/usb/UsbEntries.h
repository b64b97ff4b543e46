#pragma once

#include "registry/Registry.h"

#include <string>

namespace sim {

// Registry classes of USB devices and interfaces, declared once (matching on "idVendor" and "idProduct").
void defineUsbClasses();

// A registered USB device entry with its identity, named "<name>@<location in hexadecimal>" and attached
// below `parent` (the root when 0). The result holds one reference for the caller.
platform::registry::ObjectHandle publishUsbDevice(platform::registry::ObjectHandle parent, const std::string& name,
    uint16_t vendorId, uint16_t productId, const std::string& serial, uint32_t locationId);

// Sets a property from a plain value, the registry keeping its own reference.
void setNumber(platform::registry::ObjectHandle entry, const std::string& key, int64_t value);
void setText(platform::registry::ObjectHandle entry, const std::string& key, const std::string& text);

} // namespace sim
