/*
 * Declares reads of single properties of a platform HID device, each by a fixed or given key.
 */
#pragma once

#include <cstdint>
#include <string>

namespace platform::hid {
// A forward declaration is enough because only pointers are passed, so includers do not need the
// HID header.
class Device;
}

// Reads of a HID device's own properties (no search); a null device gives the empty value.
namespace Talvo::IOKitUtilities {

// On failure the short reader returns 0, the int reader -1 and the string reader an empty string.
uint16_t get_short_property(const platform::hid::Device* device, const char* key);
int32_t get_int_property(const platform::hid::Device* device, const char* key);
std::wstring get_string_property(const platform::hid::Device* device, const char* key);

uint16_t get_vendor_id(const platform::hid::Device* device);
uint16_t get_product_id(const platform::hid::Device* device);
uint16_t get_release_number(const platform::hid::Device* device);
uint16_t get_max_report_length(const platform::hid::Device* device);
uint16_t get_max_output_length(const platform::hid::Device* device);
uint16_t get_max_feature_length(const platform::hid::Device* device);
uint16_t get_usage(const platform::hid::Device* device);
uint16_t get_usage_page(const platform::hid::Device* device);
std::wstring get_serial_number(const platform::hid::Device* device);
std::wstring get_manufacturer_string(const platform::hid::Device* device);
std::wstring get_product_string(const platform::hid::Device* device);

} // namespace Talvo::IOKitUtilities
