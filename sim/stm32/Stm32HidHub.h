#pragma once

#include "hid/Lifeline.h"
#include "Peripherals.h"
#include "stm32/Stm32DfuSwitch.h"
#include "stm32/Stm32Micro.h"

#include <memory>
#include <mutex>

namespace sim {

// A dock or hub whose STM32 is reached as a HID device with 64-byte feature reports: a set carries one
// chunk of the packet protocol to the application, each get returns the application's next chunk. The
// hub's own HID device (Mirrane 0x201E) restarts the STM32 on the output report "STM " 01 00 into its
// DFU bootloader (the HID device leaves, 0483:DF11 comes) and on "STM " 02 00 back into the application.
class Stm32HidHub {
public:
    static constexpr std::uint16_t kHubProductId = 0x201E;

    Stm32HidHub(Peripherals& peripherals, std::shared_ptr<Stm32Micro> micro, HidDeviceConfig stm32,
        Stm32DfuSwitch::Settings dfu, bool withHub = true);
    ~Stm32HidHub();
    Stm32HidHub(const Stm32HidHub&) = delete;
    Stm32HidHub& operator=(const Stm32HidHub&) = delete;

    static HidDeviceConfig hubConfig(const std::string& serial = "HUB0001");

    // The STM32's HID device while the application runs; null otherwise.
    std::shared_ptr<HidDevice> stm32() const;
    std::shared_ptr<HidDevice> hub() const;
    Stm32DfuSwitch& dfuSwitch() { return m_switch; }

    // A cut that takes a HID device off the bus takes only that one (the STM32 keeps running what it ran);
    // replug() plugs the hub's device back when it is gone, and the STM32's when its application runs
    // without it.
    void replug();

private:
    void plugHub();
    void unplugHub();
    void plugStm32();
    void unplugStm32();
    // Takes the device out of `held` (a member guarded by the mutex) and off the bus.
    void unplugHeld(std::shared_ptr<HidDevice>& held);

    Peripherals& m_peripherals;
    std::shared_ptr<Stm32Micro> m_micro;
    const HidDeviceConfig m_config;
    Stm32DfuSwitch m_switch;
    mutable std::mutex m_mutex;
    std::shared_ptr<HidDevice> m_stm32;
    std::shared_ptr<HidDevice> m_hub;
    bool m_withHub;
    // The HID devices' handlers reach this object through it.
    const std::shared_ptr<Lifeline<Stm32HidHub>> m_lifeline;
};

} // namespace sim
