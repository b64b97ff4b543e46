/*
 * HIDEntryPoint joins three report providers with its own Data. Data holds a separately opened
 * HandleContainer used once, in the constructor, to read the device's identity and retain its
 * registry service. The identity getters return those cached values. validateEntryPoint checks
 * that the service still has a registry path. open starts the providers; close drops the identity
 * device and service and stops all three providers.
 */
#include "HIDEntryPoint.h"

#include "HandleContainer.h"
#include "hid/Hid.h"
#include "HIDDeviceProperties.h"

namespace Talvo {

namespace reg = platform::registry;

struct HIDEntryPoint::Data {
    Data(const std::wstring& path, AccessMode access, ShareMode share)
        : container(path, access, share)
    {
    }
    ~Data() { releaseService(); }

    void releaseService()
    {
        // A zero service means none is held. Resetting it to 0 keeps a second call from releasing
        // it again.
        if (service != 0)
            reg::release(service);
        service = 0;
    }

    HandleContainer container;
    reg::ObjectHandle service = 0;
    std::wstring serialNumber;
    std::wstring product;
    std::wstring manufacturer;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

HIDEntryPoint::HIDEntryPoint(const std::wstring& path, AccessMode access, ShareMode share)
    : HIDFeatureReportProvider(path, access, share)
    , HIDInputReportProvider(path, access, share)
    , HIDOutputReportProvider(path, access, share)
    , m_data(std::make_unique<Data>(path, access, share))
{
    Data& d = *m_data;
    // If opening fails, the identity fields stay 0 or empty and the service stays 0, so
    // validateEntryPoint returns false.
    if (!d.container.open())
        return;
    platform::hid::Device* device = d.container.device.get();
    // Any service held before is released first, so each retain is matched by one release.
    d.releaseService();
    d.service = device->service();
    reg::retain(d.service);
    d.vendorId = IOKitUtilities::get_vendor_id(device);
    d.productId = IOKitUtilities::get_product_id(device);
    d.serialNumber = IOKitUtilities::get_serial_number(device);
    d.product = IOKitUtilities::get_product_string(device);
    d.manufacturer = IOKitUtilities::get_manufacturer_string(device);
}

HIDEntryPoint::~HIDEntryPoint() = default;
HIDEntryPoint::HIDEntryPoint(HIDEntryPoint&&) noexcept = default;
HIDEntryPoint& HIDEntryPoint::operator=(HIDEntryPoint&&) noexcept = default;

bool HIDEntryPoint::validateEntryPoint() const
{
    // m_data is null in an object that was moved from.
    if (!m_data || !m_data->container.isOpen() || m_data->service == 0)
        return false;
    std::string path;
    // Only success matters; the path itself is discarded.
    return reg::getPath(m_data->service, path) == platform::status::success;
}

std::wstring HIDEntryPoint::getManufacturer() const
{
    return m_data ? m_data->manufacturer : std::wstring();
}

std::wstring HIDEntryPoint::getProduct() const
{
    return m_data ? m_data->product : std::wstring();
}

std::wstring HIDEntryPoint::getSerialNumber() const
{
    return m_data ? m_data->serialNumber : std::wstring();
}

std::wstring HIDEntryPoint::getIndexedString(uint8_t /*index*/) const
{
    return {};
}

std::wstring HIDEntryPoint::getPath() const
{
    return m_data ? m_data->container.path : std::wstring();
}

uint16_t HIDEntryPoint::getVendorID() const
{
    return m_data ? m_data->vendorId : 0;
}

uint16_t HIDEntryPoint::getProductID() const
{
    return m_data ? m_data->productId : 0;
}

bool HIDEntryPoint::open(bool withInput)
{
    // The providers start in the order feature, input, output. On a later failure, those already
    // started stay running.
    if (!HIDFeatureReportProvider::isStarted() && !HIDFeatureReportProvider::start())
        return false;
    if (withInput && !HIDInputReportProvider::isStarted() && !HIDInputReportProvider::start())
        return false;
    if (!HIDOutputReportProvider::isStarted() && !HIDOutputReportProvider::start())
        return false;
    return true;
}

void HIDEntryPoint::close()
{
    if (m_data) {
        // The cached identity strings survive close, but with the service released
        // validateEntryPoint returns false.
        m_data->container.device.reset();
        m_data->releaseService();
    }
    // All three providers are stopped, whether or not open started input.
    HIDFeatureReportProvider::stop();
    HIDInputReportProvider::stop();
    HIDOutputReportProvider::stop();
}

} // namespace Talvo
