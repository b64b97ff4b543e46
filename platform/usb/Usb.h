#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The USB access the transports need: device listing, descriptors, opening, interface claims and
// control transfers. One interface, two backends: the system's USB library (the default, so a real
// device works) and a simulated bus that the simulated machine installs.
namespace platform::usb {

// Result codes: 0 or a positive count on success, one of these on failure. The numbering is the one the
// system's USB library uses, so both backends report alike.
enum Error : int {
    Success = 0,
    ErrorIo = -1,
    ErrorInvalidParam = -2,
    ErrorAccess = -3,
    ErrorNoDevice = -4,
    ErrorNotFound = -5,
    ErrorBusy = -6,
    ErrorTimeout = -7,
    ErrorOverflow = -8,
    ErrorPipe = -9,
    ErrorInterrupted = -10,
    ErrorNoMem = -11,
    ErrorNotSupported = -12,
    ErrorOther = -99,
};

// Symbolic name of a result code ("LIBUSB_ERROR_PIPE" style), as the system's library names them.
const char* errorName(int code);

struct DeviceDescriptor {
    uint16_t bcdUSB = 0x0200;
    uint8_t bDeviceClass = 0;
    uint8_t bDeviceSubClass = 0;
    uint8_t bDeviceProtocol = 0;
    uint8_t bMaxPacketSize0 = 64;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t bNumConfigurations = 0;
};

struct AltSetting {
    uint8_t bInterfaceNumber = 0;
    uint8_t bAlternateSetting = 0;
    uint8_t bInterfaceClass = 0;
    uint8_t bInterfaceSubClass = 0;
    uint8_t bInterfaceProtocol = 0;
    uint8_t iInterface = 0;
    // Class-specific descriptors that follow the interface descriptor (for DFU: the functional descriptor).
    std::vector<uint8_t> extra;
};

struct Interface {
    std::vector<AltSetting> altSettings;
};

struct ConfigDescriptor {
    uint8_t bConfigurationValue = 1;
    uint8_t bmAttributes = 0x80;
    uint8_t maxPower = 50;
    std::vector<Interface> interfaces;
};

class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;
    // Writes the string as ASCII into data (at most length bytes, no terminator); returns the count.
    virtual int stringDescriptorAscii(uint8_t index, unsigned char* data, int length) = 0;
    virtual int claimInterface(int interfaceNumber) = 0;
    virtual int releaseInterface(int interfaceNumber) = 0;
    virtual int setInterfaceAltSetting(int interfaceNumber, int altSetting) = 0;
    // Returns the number of bytes moved in the data phase.
    virtual int controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
        unsigned char* data, uint16_t length, unsigned int timeoutMs)
        = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual int getDeviceDescriptor(DeviceDescriptor& out) const = 0;
    virtual int getConfigDescriptor(uint8_t index, std::unique_ptr<ConfigDescriptor>& out) const = 0;
    virtual int open(std::unique_ptr<DeviceHandle>& out) = 0;
};

class Context {
public:
    virtual ~Context() = default;
    // Fills `out` with the devices attached now; returns their count or an error.
    virtual long getDeviceList(std::vector<std::shared_ptr<Device>>& out) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // A new session with the bus, or null when the bus cannot be reached.
    virtual std::shared_ptr<Context> createContext() = 0;
};

// The backend of the process: the system's USB library until another one is installed.
std::shared_ptr<Backend> currentBackend();
// Installs `backend` (null restores the system's library) and returns the previous one.
std::shared_ptr<Backend> installBackend(std::shared_ptr<Backend> backend);
// Changes with every installation, so holders of a session can tell that theirs is stale.
uint64_t backendGeneration();

std::shared_ptr<Backend> makeLibusbBackend();

} // namespace platform::usb
