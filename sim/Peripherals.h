#pragma once

#include "hid/HidDevice.h"
#include "usb/SimulatedBus.h"
#include "usb/Stm32DfuDevice.h"

#include <memory>

namespace sim {

// The machine's HID devices and its simulated USB bus. While it exists the bus is the process's USB
// backend; a device in DFU mode sits on the bus and appears in the registry as a USB device, so both
// the device listing and the hot-plug notifications see it come and go. Destruction unplugs everything.
class Peripherals {
public:
    Peripherals();
    ~Peripherals();
    Peripherals(const Peripherals&) = delete;
    Peripherals& operator=(const Peripherals&) = delete;

    std::shared_ptr<HidDevice> plugHid(HidDeviceConfig config = {}, int interfaces = 1);
    void unplug(const std::shared_ptr<HidDevice>& device);

    // The device may also take itself off the bus (its unplug fault).
    std::shared_ptr<Stm32DfuDevice> plugDfu(Stm32DfuConfig config = {}, Stm32DfuFaults faults = {});
    void unplug(const std::shared_ptr<Stm32DfuDevice>& device);
    // Takes the device off the bus when it is on it, power-cycles it and plugs it back.
    void replug(const std::shared_ptr<Stm32DfuDevice>& device);
    // Plugs a device made by the caller (who may set its handlers first).
    void plugDfu(const std::shared_ptr<Stm32DfuDevice>& device);

    std::shared_ptr<platform::usb::SimulatedBus> usbBus() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace sim
