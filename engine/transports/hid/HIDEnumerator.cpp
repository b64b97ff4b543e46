#include "HIDEnumerator.h"

#include "hid/Hid.h"
#include "IOError.h"
#include "RegistryReads.h"

#include <cstdio>

namespace Talvo {

namespace reg = platform::registry;

namespace {

constexpr size_t kPathBufferSize = 512;

void releaseService(reg::ObjectHandle service)
{
    if (reg::release(service) != platform::status::success)
        std::printf("*** Error - IOObjectRelease(handle=%d).\n", static_cast<int>(service));
}

} // namespace

std::vector<HIDInfo> HIDEnumerator::enumerate(uint16_t vendorId, uint16_t productId)
{
    platform::Value* matching = reg::matchingForClass(platform::hid::kDeviceClass);
    if (!matching) {
        std::printf("Failed to get HID CFMutableDictionaryRef via IOServiceMatching");
        return {};
    }
    auto setId = [matching](const char* key, uint16_t value) {
        platform::ValueRef number(platform::Value::number(platform::NumberType::SInt16, static_cast<int16_t>(value)));
        matching->set(key, number.get());
    };
    if (vendorId != 0)
        setId("VendorID", vendorId);
    if (productId != 0)
        setId("ProductID", productId);

    std::vector<reg::ObjectHandle> services;
    const platform::Status rc = reg::getMatchingServices(matching, services);
    if (rc != platform::status::success) {
        printIOError(rc, "*** Error - IOServiceGetMatchingServices().\n");
        return {};
    }
    std::vector<HIDInfo> devices;
    for (size_t i = 0; i < services.size(); ++i) {
        const reg::ObjectHandle service = services[i];
        std::string path;
        platform::Status pathRc = reg::getPath(service, path);
        if (pathRc == platform::status::success && path.size() >= kPathBufferSize)
            pathRc = platform::status::noMemory;
        if (pathRc != platform::status::success) {
            printIOError(pathRc, "Can't get IORegistryEntryGetPath.\n");
            for (size_t j = i; j < services.size(); ++j)
                releaseService(services[j]);
            return {};
        }
        HIDInfo info;
        for (char c : path)
            info.path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        info.serialNumber = registry_reads::serialNumber(service);
        info.vendorId = registry_reads::vendorId(service);
        info.productId = registry_reads::productId(service);
        info.manufacturer = registry_reads::searchedText(service, "Manufacturer");
        info.product = registry_reads::searchedText(service, "Product");
        info.releaseNumber = registry_reads::ushortProperty(service, "VersionNumber");
        info.maxInputReportSize = registry_reads::ushortProperty(service, "MaxInputReportSize");
        info.maxOutputReportSize = registry_reads::ushortProperty(service, "MaxOutputReportSize");
        info.usagePage = registry_reads::ushortProperty(service, "PrimaryUsagePage");
        info.usage = registry_reads::ushortProperty(service, "PrimaryUsage");
        info.marker = 0xFF;
        devices.push_back(std::move(info));
        releaseService(service);
    }
    return devices;
}

} // namespace Talvo
