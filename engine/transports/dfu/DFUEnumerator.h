#pragma once

#include "DFUEntryPoint.h"

namespace Talvo {

class DFUEnumerator {
public:
    // New entry points for the attached DFU devices with exactly these identifiers, each call anew.
    static std::vector<std::shared_ptr<DFUEntryPoint>> enumerate(uint16_t vendorId, uint16_t productId);
};

} // namespace Talvo
