#pragma once

#include "hid/HidDevice.h"

// A simulated HID device of these identifiers, its names made from the serial number.
inline sim::HidDeviceConfig hidConfig(uint16_t vid, uint16_t pid, const std::string& serial)
{
    sim::HidDeviceConfig c;
    c.vendorId = vid;
    c.productId = pid;
    c.serial = serial;
    c.product = "Product " + serial;
    c.manufacturer = "Maker " + serial;
    return c;
}
