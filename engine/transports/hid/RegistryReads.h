#pragma once

#include "registry/Registry.h"

#include <string>

// The registry reads of the HID code: identity of a service found by searching towards its parents or
// children, and texts converted to wide strings (one code point per character).
namespace Talvo::registry_reads {

std::wstring wideText(const platform::Value* text);
// "Serial Number", "USB Serial Number", "GUID" searched towards the parents; the first text wins.
std::wstring serialNumber(platform::registry::ObjectHandle service);
// "idVendor", "Vendor_ID", "Device Vendor ID" (and the product keys alike), each searched down, then up:
// the first non-zero wins, else the last key's value.
uint16_t vendorId(platform::registry::ObjectHandle service);
uint16_t productId(platform::registry::ObjectHandle service);
// A number read as 16 bits, searched down, then up; 0 when missing.
uint16_t ushortProperty(platform::registry::ObjectHandle service, const char* key);
// A text searched recursively towards the parents; empty when missing or not a text.
std::wstring searchedText(platform::registry::ObjectHandle service, const char* key);

} // namespace Talvo::registry_reads
