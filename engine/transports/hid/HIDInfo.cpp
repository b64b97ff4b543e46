/*
 * Orders and compares HID records through one tuple of references, so sorting and equality always
 * use the same six fields in the same order.
 */
#include "HIDInfo.h"

#include <tuple>

namespace Talvo {

namespace {

auto key(const HIDInfo& i)
{
    return std::tie(i.path, i.vendorId, i.productId, i.serialNumber, i.manufacturer, i.product);
}

} // namespace

bool operator<(const HIDInfo& a, const HIDInfo& b)
{
    return key(a) < key(b);
}

bool operator==(const HIDInfo& a, const HIDInfo& b)
{
    return key(a) == key(b);
}

} // namespace Talvo
