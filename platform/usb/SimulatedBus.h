#pragma once

#include "Usb.h"

#include <atomic>
#include <mutex>
#include <set>

namespace platform::usb {

// The setup stage of a control transfer.
struct Setup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// What a simulated device does on the bus. The bus answers descriptors and keeps claims; everything
// else is up to the device. Called from any thread: implementations guard their own state.
class SimulatedFunction {
public:
    virtual ~SimulatedFunction() = default;
    virtual DeviceDescriptor deviceDescriptor() const = 0;
    virtual std::vector<ConfigDescriptor> configurations() const = 0;
    // False when the device has no string at that index.
    virtual bool stringDescriptor(uint8_t index, std::string& out) const = 0;
    // Success, or the code the host sees (a device that refuses to be opened or claimed).
    virtual int acceptOpen() { return Success; }
    virtual int acceptClaim(int /*interfaceNumber*/) { return Success; }
    virtual int selectAltSetting(int /*interfaceNumber*/, int /*altSetting*/) { return Success; }
    // Data in (requestType bit 7 set) fills data; data out reads it. Returns the bytes moved or an error.
    virtual int controlTransfer(const Setup& setup, unsigned char* data) = 0;
};

// A USB bus with simulated devices. Installed as the process's backend by the simulated machine; plugging
// and unplugging take effect at the next device listing, and transfers to an unplugged device fail with
// ErrorNoDevice as on a real bus.
class SimulatedBus : public Backend, public std::enable_shared_from_this<SimulatedBus> {
public:
    struct Port;

    SimulatedBus();
    ~SimulatedBus() override;

    std::shared_ptr<Context> createContext() override;

    // Returns the port number under which the device is attached (never 0).
    uint32_t plug(std::shared_ptr<SimulatedFunction> function);
    // False when no device is attached at that port. Transfers the device is answering on other threads reach
    // the host first; one the calling thread is in (the device pulled while it works on it) is lost.
    bool unplug(uint32_t port);

    size_t attachedCount() const;
    // Handles opened and not yet closed, and interfaces claimed and not yet released (leak checks).
    size_t openHandles() const;
    size_t claimedInterfaces() const;
    size_t contextsCreated() const;

    struct Counters {
        std::atomic<size_t> openHandles { 0 };
        std::atomic<size_t> claimedInterfaces { 0 };
        std::atomic<size_t> contexts { 0 };
    };

private:
    std::vector<std::shared_ptr<Device>> attachedDevices() const;

    mutable std::mutex m_mutex;
    uint32_t m_nextPort = 1;
    std::vector<std::shared_ptr<Port>> m_ports;
    std::shared_ptr<Counters> m_counters;
    friend class SimulatedContext;
};

} // namespace platform::usb
