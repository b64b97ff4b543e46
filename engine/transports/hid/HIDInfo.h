#pragma once

#include <cstdint>
#include <string>

namespace Talvo {

// One enumerated HID device; HID handles are built from its path.
struct HIDInfo {
    std::wstring path; // registry path in the service plane, one character per byte
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;
    uint16_t releaseNumber = 0;
    std::wstring manufacturer;
    std::wstring product;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint8_t marker = 0xFF; // set in every record, read by nobody
    uint16_t maxInputReportSize = 0;
    uint16_t maxOutputReportSize = 0;
};

// Records are ordered and compared by path, vendor, product, serial number, manufacturer and product name.
bool operator<(const HIDInfo& a, const HIDInfo& b);
bool operator==(const HIDInfo& a, const HIDInfo& b);

} // namespace Talvo
