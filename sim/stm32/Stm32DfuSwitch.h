#pragma once

#include "Clock.h"
#include "Peripherals.h"
#include "stm32/Stm32Micro.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

// An STM32 whose system bootloader shows up on USB: a restart into it takes the application away and,
// after a delay, plugs 0483:DF11 into the machine's USB bus over the flash the chip holds; a restart into
// the application, or the bootloader's own leave at the end of a download, takes the DFU device away and
// starts the application on what the flash then holds (reporting the version registered for it).
class Stm32DfuSwitch {
public:
    struct Settings {
        // How long the bootloader takes to come up on USB; zero: it is on the bus before restart() returns.
        Talvo::Clock::Duration appearAfter = std::chrono::milliseconds(300);
        bool appears = true; // false: the bootloader never shows up
        Stm32DfuConfig dfu; // flash base and size default to the STM32's
        Stm32DfuFaults faults;
    };

    Stm32DfuSwitch(Peripherals& peripherals, std::shared_ptr<Stm32Micro> micro, Settings settings);
    ~Stm32DfuSwitch();
    Stm32DfuSwitch(const Stm32DfuSwitch&) = delete;
    Stm32DfuSwitch& operator=(const Stm32DfuSwitch&) = delete;

    // Called when the application leaves and when it is back (a HID device that goes with it).
    void onApplication(std::function<void(bool running)> changed);

    void restart(Stm32Micro::Running into);
    // The DFU device while it is on the bus; null otherwise.
    std::shared_ptr<Stm32DfuDevice> dfuDevice() const;
    // Waits until a pending appearance, or a departure on the bootloader's leave, has happened.
    void settle();
    // The faults of the DFU devices that appear from now on.
    void setFaults(const Stm32DfuFaults& faults);
    // The requests every DFU device of the bootloader has received so far.
    int dfuRequests() const;
    // Whether the bootloader last run left for the application on the host's leave request, rather than
    // by a restart from outside.
    bool leftOnItsLeave() const;

private:
    void toBootloader();
    void toApplication();
    // The STM32 leaves the bootloader (by a restart or on its leave) and starts the application.
    void startApplication(bool onItsLeave);
    // Plugs the bootloader's DFU device, with the faults set for it.
    void appear();

    Peripherals& m_peripherals;
    std::shared_ptr<Stm32Micro> m_micro;
    Settings m_settings;
    mutable std::mutex m_mutex;
    std::function<void(bool)> m_applicationChanged;
    std::shared_ptr<Stm32DfuDevice> m_dfu;
    int m_pastRequests = 0; // of the devices gone
    bool m_leftOnItsLeave = false;
    std::mutex m_changing; // held while the STM32 goes into its bootloader or out of it
    std::thread m_appearing;
};

} // namespace sim
