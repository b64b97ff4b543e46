/*
 * Reads one named property of a HID device as a number or as text. readNumber and
 * get_string_property copy the property into an owning ValueRef, then check and convert it. The
 * named getters each pass a fixed key to the short or string reader. On failure the short reader
 * gives 0, the int reader -1 and the text reader an empty string.
 */
#include "HIDDeviceProperties.h"

#include "hid/Hid.h"
#include "IOKitUtilities.h"

namespace Talvo::IOKitUtilities {

namespace {

// False on a null device, a missing property or a failed conversion; `out` is then left as the
// caller set it.
bool readNumber(const platform::hid::Device* device, const char* key, platform::NumberType as, int64_t& out)
{
    if (!device)
        return false;
    platform::ValueRef v(device->copyProperty(key));
    return v && v->numberValue(as, out);
}

} // namespace

uint16_t get_short_property(const platform::hid::Device* device, const char* key)
{
    int64_t n = 0;
    // Read as a signed 16-bit number and cast to uint16_t, which keeps the bit pattern. A missing
    // property gives 0, which a caller cannot tell apart from a stored 0.
    return readNumber(device, key, platform::NumberType::SInt16, n) ? static_cast<uint16_t>(n) : 0;
}

int32_t get_int_property(const platform::hid::Device* device, const char* key)
{
    int64_t n = 0;
    // Here failure gives -1 rather than 0.
    return readNumber(device, key, platform::NumberType::SInt32, n) ? static_cast<int32_t>(n) : -1;
}

std::wstring get_string_property(const platform::hid::Device* device, const char* key)
{
    if (!device)
        return {};
    platform::ValueRef v(device->copyProperty(key));
    // A property that exists but is not a string, such as a number, also gives an empty string.
    if (!v || !v->isKind(platform::ValueKind::String))
        return {};
    return cfStringToStdWString(v.get(), platform::StringEncoding::UTF32);
}

// The getters below share the rules of their reader: 0 for a missing number, an empty string for
// missing text.
uint16_t get_vendor_id(const platform::hid::Device* device)
{
    return get_short_property(device, "VendorID");
}

uint16_t get_product_id(const platform::hid::Device* device)
{
    return get_short_property(device, "ProductID");
}

uint16_t get_release_number(const platform::hid::Device* device)
{
    return get_short_property(device, "VersionNumber");
}

uint16_t get_max_report_length(const platform::hid::Device* device)
{
    return get_short_property(device, "MaxInputReportSize");
}

uint16_t get_max_output_length(const platform::hid::Device* device)
{
    return get_short_property(device, "MaxOutputReportSize");
}

uint16_t get_max_feature_length(const platform::hid::Device* device)
{
    return get_short_property(device, "MaxFeatureReportSize");
}

uint16_t get_usage(const platform::hid::Device* device)
{
    return get_short_property(device, "PrimaryUsage");
}

uint16_t get_usage_page(const platform::hid::Device* device)
{
    return get_short_property(device, "PrimaryUsagePage");
}

std::wstring get_serial_number(const platform::hid::Device* device)
{
    return get_string_property(device, "SerialNumber");
}

std::wstring get_manufacturer_string(const platform::hid::Device* device)
{
    return get_string_property(device, "Manufacturer");
}

std::wstring get_product_string(const platform::hid::Device* device)
{
    return get_string_property(device, "Product");
}

} // namespace Talvo::IOKitUtilities
