#pragma once

#include "UsbLib.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DFU {

class STM32dfu {
public:
    // Opened holders of the attached devices with exactly these identifiers (0 is no wildcard) that
    // expose a DFU interface with its functional descriptor. Devices that cannot be opened are left out.
    static std::vector<std::shared_ptr<UsbLib::DeviceHolder>> find(uint16_t vendorId, uint16_t productId);
    // Claims interface 0 and selects its alternate setting 0.
    static bool prepare(const std::shared_ptr<UsbLib::DeviceHolder>& holder);
};

} // namespace DFU
