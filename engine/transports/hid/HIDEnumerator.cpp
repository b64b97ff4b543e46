/*
 * Lists the attached HID devices through the registry. A class matching dictionary is narrowed by
 * vendor and product identifiers when they are nonzero, and the matching services are fetched.
 * Each service's path and properties are then copied into a HIDInfo. Manufacturer and product are
 * searched through the entry's parents, while the numeric fields come from the entry itself. A
 * registry failure, or any one path that cannot be read, makes the whole result empty.
 */
#include "HIDEnumerator.h"

#include "hid/Hid.h"
#include "IOError.h"
#include "IOKitUtilities.h"
#include "WideText.h"

#include <cstdio>

namespace Talvo {

namespace reg = platform::registry;

namespace {

// Paths of this length or more are refused, so the longest accepted path has 511 bytes.
constexpr size_t kPathBufferSize = 512;

// A text found from the service or, searching recursively, its parents; empty unless it is a string.
std::wstring searchedText(const IOObject& service, const char* key)
{
    platform::ValueRef v(reg::searchProperty(service.get(), key, reg::SearchRecursive | reg::SearchParents));
    if (!v || !v->isKind(platform::ValueKind::String))
        return {};
    return IOKitUtilities::cfStringToStdWString(v.get(), platform::StringEncoding::UTF32);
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
        // Matched by value: a 16-bit signed number would turn identifiers from 0x8000 up negative and
        // miss the device's own (unsigned) value.
        platform::ValueRef number(platform::Value::number(platform::NumberType::SInt32, value));
        matching->set(key, number.get());
    };
    // A zero identifier adds no key, so any value of it matches.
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
        const IOObject service(services[i]);
        std::string path;
        platform::Status pathRc = reg::getPath(service.get(), path);
        // For example, a 512-byte path is turned into noMemory, which prints an error and returns
        // an empty result.
        if (pathRc == platform::status::success && path.size() >= kPathBufferSize)
            pathRc = platform::status::noMemory;
        if (pathRc != platform::status::success) {
            printIOError(pathRc, "Can't get IORegistryEntryGetPath.\n");
            // The services not yet visited are each wrapped and reset before the early return, so
            // none is left held.
            for (size_t j = i + 1; j < services.size(); ++j)
                IOObject(services[j]).reset();
            return {};
        }
        HIDInfo info;
        // The path bytes are widened one by one.
        info.path = widenBytes(path);
        info.serialNumber = IOKitUtilities::getSerialNumber(service);
        info.vendorId = IOKitUtilities::getVendorID(service);
        info.productId = IOKitUtilities::getProductID(service);
        info.manufacturer = searchedText(service, "Manufacturer");
        info.product = searchedText(service, "Product");
        info.releaseNumber = IOKitUtilities::GetServiceUShortProperty(service.get(), "VersionNumber");
        info.maxInputReportSize = IOKitUtilities::GetServiceUShortProperty(service.get(), "MaxInputReportSize");
        info.maxOutputReportSize = IOKitUtilities::GetServiceUShortProperty(service.get(), "MaxOutputReportSize");
        info.usagePage = IOKitUtilities::GetServiceUShortProperty(service.get(), "PrimaryUsagePage");
        info.usage = IOKitUtilities::GetServiceUShortProperty(service.get(), "PrimaryUsage");
        info.marker = 0xFF;
        devices.push_back(std::move(info));
    }
    // The order is that of the services the registry returned.
    return devices;
}

} // namespace Talvo
