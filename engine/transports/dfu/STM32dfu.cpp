/*
 * Finds attached USB devices that look like DFU targets and prepares one for download. find walks
 * the device list and keeps a device only when its IDs match and the first interface of
 * configuration 0 has an alternate setting with the DFU class and subclass that carries a 9-byte
 * DFU functional descriptor. The device must also open. Each rejected device is logged and
 * skipped. prepare claims interface 0 and selects its alternate setting 0 on the opened handle.
 */
#include "STM32dfu.h"

#include "Logging.h"

namespace DFU {

namespace {

constexpr uint8_t kDfuClass = 0xFE;
constexpr uint8_t kDfuSubClass = 0x01;
constexpr size_t kFunctionalDescriptorLength = 9;
constexpr uint8_t kFunctionalDescriptorType = 0x21;

} // namespace

std::vector<std::shared_ptr<UsbLib::DeviceHolder>> STM32dfu::find(uint16_t vendorId, uint16_t productId)
{
    std::vector<std::shared_ptr<UsbLib::DeviceHolder>> found;
    UsbLib::DevicesList list;
    for (long i = 0; i < list.getCount(); ++i) {
        std::shared_ptr<UsbLib::Device> device = list.getDevice(i);
        if (!device)
            continue;
        platform::usb::DeviceDescriptor d;
        if (device->getDeviceDescriptor(d) < 0) {
            Talvo::Logging::error() << "failed to get device descriptor";
            continue;
        }
        if (d.idVendor != vendorId || d.idProduct != productId)
            continue;
        if (d.bNumConfigurations == 0) {
            Talvo::Logging::error() << "Invalid num of configurations.";
            continue;
        }
        // Only configuration index 0 is examined, even when the device reports several.
        const UsbLib::ConfigDesc config(0, *device);
        const UsbLib::ConfigDescriptor* cnf = config.getCnf();
        if (!cnf) {
            Talvo::Logging::error() << "Configuration at 0 is empty.";
            continue;
        }
        if (cnf->interfaces.empty()) {
            Talvo::Logging::error() << "Invalid num of interfaces";
            continue;
        }
        const auto& alts = cnf->interfaces.front().altSettings;
        const platform::usb::AltSetting* alt = nullptr;
        // With two or more alternate settings the second one is checked, otherwise the only one;
        // e.g. with three settings index 1 is used.
        if (alts.size() >= 2)
            alt = &alts[1];
        else if (alts.size() == 1)
            alt = &alts[0];
        if (!alt || alt->bInterfaceClass != kDfuClass || alt->bInterfaceSubClass != kDfuSubClass) {
            Talvo::Logging::error() << "Invalid interface for alternative settings";
            continue;
        }
        // The class-specific bytes after the interface descriptor must be exactly one 9-byte
        // functional descriptor; this size check also makes the read of byte 1, its descriptor
        // type, stay in range.
        if (alt->extra.size() != kFunctionalDescriptorLength) {
            Talvo::Logging::error() << "Invalid size for DFU descriptor";
            continue;
        }
        if (alt->extra[1] != kFunctionalDescriptorType) {
            Talvo::Logging::error() << "Invalid type for DFU descriptor";
            continue;
        }
        auto holder = std::make_shared<UsbLib::DeviceHolder>(device);
        // A device that cannot be opened has no handle for any later step.
        if (holder->getHandle())
            found.push_back(std::move(holder));
    }
    return found;
}

bool STM32dfu::prepare(const std::shared_ptr<UsbLib::DeviceHolder>& holder)
{
    UsbLib::DeviceHandle* handle = holder ? holder->getHandle() : nullptr;
    // A null holder, a device that did not open and a failed claim all return false with the same
    // message. The interface is claimed before its alternate setting is chosen.
    if (!handle || handle->claimInterface(0) < 0) {
        Talvo::Logging::error() << "Interface selection failed.";
        return false;
    }
    if (handle->setInterfaceAltSetting(0, 0) < 0) {
        Talvo::Logging::error() << "Alternative selection failed.";
        return false;
    }
    return true;
}

} // namespace DFU
