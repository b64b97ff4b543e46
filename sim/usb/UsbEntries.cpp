/*
 * Publishes simulated USB devices into the platform registry. defineUsbClasses declares the device
 * and interface classes when they are absent. publishUsbDevice creates a device entry, sets its
 * identity properties, attaches it and registers it as a service.
 */
#include "UsbEntries.h"

#include <cstdio>

namespace sim {

namespace reg = platform::registry;

void defineUsbClasses()
{
    if (!reg::classExists("IOUSBDevice"))
        reg::defineClass("IOUSBDevice", reg::kServiceClass, { "idVendor", "idProduct" });
    if (!reg::classExists("IOUSBInterface"))
        reg::defineClass("IOUSBInterface", reg::kServiceClass, { "idVendor", "idProduct", "bInterfaceNumber" });
}

void setNumber(reg::ObjectHandle entry, const std::string& key, int64_t value)
{
    // Every number is created with the SInt32 type, whatever the int64_t holds.
    platform::ValueRef v(platform::Value::number(platform::NumberType::SInt32, value));
    reg::setProperty(entry, key, v.get());
}

void setText(reg::ObjectHandle entry, const std::string& key, const std::string& text)
{
    platform::ValueRef v(platform::Value::stringFromUtf8(text));
    // When the text fails to convert, the property is quietly not set.
    if (v)
        reg::setProperty(entry, key, v.get());
}

reg::ObjectHandle publishUsbDevice(reg::ObjectHandle parent, const std::string& name, uint16_t vendorId,
    uint16_t productId, const std::string& serial, uint32_t locationId)
{
    defineUsbClasses();
    char location[16];
    // For example, locationId 0x14100000 gives the name suffix "@14100000".
    std::snprintf(location, sizeof location, "@%x", locationId);
    const reg::ObjectHandle device = reg::createEntry("IOUSBDevice", name + location);
    setNumber(device, "idVendor", vendorId);
    setNumber(device, "idProduct", productId);
    setNumber(device, "locationID", locationId);
    // With an empty serial, no serial property is set.
    if (!serial.empty())
        setText(device, "USB Serial Number", serial);
    if (parent != 0) {
        reg::attach(device, parent);
    } else {
        // The root handle obtained here is released after attaching, while the device handle goes
        // back to the caller.
        const reg::ObjectHandle root = reg::root();
        reg::attach(device, root);
        reg::release(root);
    }
    reg::registerService(device);
    return device;
}

} // namespace sim
