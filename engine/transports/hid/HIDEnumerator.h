#pragma once

#include "HIDInfo.h"

#include <vector>

namespace Talvo {

class HIDEnumerator {
public:
    // The attached HID devices in registry order; 0 leaves an identifier out of the matching. Empty when
    // the registry cannot be read, also when one device's path cannot be.
    static std::vector<HIDInfo> enumerate(uint16_t vendorId, uint16_t productId);
};

} // namespace Talvo
