/*
 * Adapts the system's USB library (libusb) to the platform's Backend, Context, Device and
 * DeviceHandle interfaces. A backend opens a library session as a context, and the context wraps
 * each listed library device in a device object. Opening a device yields a handle object that
 * closes the library handle when destroyed. Every device object holds its context through a shared
 * pointer, so the session ends only after its last device is gone. Library result codes are passed
 * through unchanged, because the platform's Error numbering is the library's own.
 */
#include "Usb.h"

#include <libusb.h>

namespace platform::usb {

namespace {

// Owns one open library handle and closes it exactly once, when the handle object is destroyed;
// every call forwards to the library and returns its code as is.
class LibusbHandle : public DeviceHandle {
public:
    explicit LibusbHandle(libusb_device_handle* handle)
        : m_handle(handle)
    {
    }
    ~LibusbHandle() override { libusb_close(m_handle); }

    int stringDescriptorAscii(uint8_t index, unsigned char* data, int length) override
    {
        return libusb_get_string_descriptor_ascii(m_handle, index, data, length);
    }
    int claimInterface(int interfaceNumber) override { return libusb_claim_interface(m_handle, interfaceNumber); }
    int releaseInterface(int interfaceNumber) override { return libusb_release_interface(m_handle, interfaceNumber); }
    int setInterfaceAltSetting(int interfaceNumber, int altSetting) override
    {
        return libusb_set_interface_alt_setting(m_handle, interfaceNumber, altSetting);
    }
    int controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
        uint16_t length, unsigned int timeoutMs) override
    {
        return libusb_control_transfer(m_handle, requestType, request, value, index, data, length, timeoutMs);
    }

private:
    libusb_device_handle* m_handle;
};

class LibusbContext;

class LibusbDevice : public Device {
public:
    // Keeps its own reference to the device, so it outlives the list it came from, and to the session,
    // which must outlive every device of it.
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device* device)
        : m_context(std::move(context))
        , m_device(libusb_ref_device(device))
    {
    }
    // The body runs before the members are destroyed, so the device reference is dropped before
    // m_context can release the last owner and call libusb_exit.
    ~LibusbDevice() override { libusb_unref_device(m_device); }

    // On failure the library's negative code is returned and `out` is left untouched; on success
    // every field is copied over one by one.
    int getDeviceDescriptor(DeviceDescriptor& out) const override
    {
        libusb_device_descriptor d {};
        const int rc = libusb_get_device_descriptor(m_device, &d);
        if (rc < 0)
            return rc;
        out.bcdUSB = d.bcdUSB;
        out.bDeviceClass = d.bDeviceClass;
        out.bDeviceSubClass = d.bDeviceSubClass;
        out.bDeviceProtocol = d.bDeviceProtocol;
        out.bMaxPacketSize0 = d.bMaxPacketSize0;
        out.idVendor = d.idVendor;
        out.idProduct = d.idProduct;
        out.bcdDevice = d.bcdDevice;
        out.iManufacturer = d.iManufacturer;
        out.iProduct = d.iProduct;
        out.iSerialNumber = d.iSerialNumber;
        out.bNumConfigurations = d.bNumConfigurations;
        return Success;
    }

    // Flattens the library's configuration into interfaces and their alternate settings in the
    // library's order. Everything needed, including the extra bytes, is copied out before
    // libusb_free_config_descriptor, because that call frees the buffers `c` points into.
    int getConfigDescriptor(uint8_t index, std::unique_ptr<ConfigDescriptor>& out) const override
    {
        libusb_config_descriptor* c = nullptr;
        const int rc = libusb_get_config_descriptor(m_device, index, &c);
        if (rc < 0)
            return rc;
        auto config = std::make_unique<ConfigDescriptor>();
        config->bConfigurationValue = c->bConfigurationValue;
        config->bmAttributes = c->bmAttributes;
        config->maxPower = c->MaxPower;
        for (int i = 0; i < c->bNumInterfaces; ++i) {
            Interface interface;
            const libusb_interface& li = c->interface[i];
            for (int a = 0; a < li.num_altsetting; ++a) {
                const libusb_interface_descriptor& d = li.altsetting[a];
                AltSetting alt;
                alt.bInterfaceNumber = d.bInterfaceNumber;
                alt.bAlternateSetting = d.bAlternateSetting;
                alt.bInterfaceClass = d.bInterfaceClass;
                alt.bInterfaceSubClass = d.bInterfaceSubClass;
                alt.bInterfaceProtocol = d.bInterfaceProtocol;
                alt.iInterface = d.iInterface;
                // A null or empty extra buffer leaves alt.extra empty instead of copying from a
                // null pointer.
                if (d.extra && d.extra_length > 0)
                    alt.extra.assign(d.extra, d.extra + d.extra_length);
                interface.altSettings.push_back(std::move(alt));
            }
            config->interfaces.push_back(std::move(interface));
        }
        libusb_free_config_descriptor(c);
        out = std::move(config);
        return Success;
    }

    // A failed libusb_open leaves `out` unchanged and returns the library's code, for example
    // ErrorAccess when the process may not open the device.
    int open(std::unique_ptr<DeviceHandle>& out) override
    {
        libusb_device_handle* handle = nullptr;
        const int rc = libusb_open(m_device, &handle);
        if (rc < 0)
            return rc;
        out = std::make_unique<LibusbHandle>(handle);
        return Success;
    }

private:
    std::shared_ptr<LibusbContext> m_context;
    libusb_device* m_device;
};

class LibusbContext : public Context, public std::enable_shared_from_this<LibusbContext> {
public:
    explicit LibusbContext(libusb_context* context)
        : m_context(context)
    {
    }
    ~LibusbContext() override { libusb_exit(m_context); }

    // Appends to `out` without clearing it and returns the count the library reported. Each
    // wrapper takes its own device reference, so freeing the list with the unref flag set still
    // leaves every listed device alive.
    long getDeviceList(std::vector<std::shared_ptr<Device>>& out) override
    {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context, &list);
        if (count < 0)
            return static_cast<long>(count);
        for (ssize_t i = 0; i < count; ++i)
            out.push_back(std::make_shared<LibusbDevice>(shared_from_this(), list[i]));
        libusb_free_device_list(list, 1);
        return static_cast<long>(count);
    }

private:
    libusb_context* m_context;
};

class LibusbBackend : public Backend {
public:
    std::shared_ptr<Context> createContext() override
    {
        libusb_context* context = nullptr;
        // A failed library initialisation gives null, which is the Backend contract for an
        // unreachable bus.
        if (libusb_init(&context) < 0)
            return nullptr;
        return std::make_shared<LibusbContext>(context);
    }
};

} // namespace

std::shared_ptr<Backend> makeLibusbBackend()
{
    return std::make_shared<LibusbBackend>();
}

} // namespace platform::usb
