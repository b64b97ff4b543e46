#pragma once

#include "hid/HidDevice.h"
#include "hid/Lifeline.h"
#include "NxpController.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace sim {

// An NXP micro-controller in normal mode as a HID device. Feature report 03 01 answers 03 01 and the
// five version bytes; report 08 answers 08 and the serial number, ended by 0x00. The firmware stores the
// serial last character first, except the newer firmware of the maker's model 0x10C8 (version above
// x.01.00.00.03), which stores it in reading order. Pressing the update button restarts the controller
// into its bootloader: the HID device goes and the bootloader drive comes; when the controller runs its
// firmware again the HID device comes back.
class NxpHidDevice {
public:
    static constexpr std::size_t kReportSize = 64;

    NxpHidDevice(Machine& machine, HidDeviceConfig config, std::shared_ptr<NxpController> controller);
    ~NxpHidDevice();
    NxpHidDevice(const NxpHidDevice&) = delete;
    NxpHidDevice& operator=(const NxpHidDevice&) = delete;

    // The HID device while the controller runs its firmware; null in the bootloader.
    std::shared_ptr<HidDevice> hid() const;
    NxpController& controller() const { return *m_controller; }

    void pressUpdateButton(std::chrono::milliseconds restart);
    // Fault: the version reply carries this second byte instead of 0x01.
    void setVersionReplySubCommand(std::uint8_t subCommand);

private:
    void plug();
    std::vector<std::uint8_t> reply(std::uint32_t reportId) const;

    Machine& m_machine;
    const HidDeviceConfig m_config;
    std::shared_ptr<NxpController> m_controller;
    mutable std::mutex m_mutex;
    std::shared_ptr<HidDevice> m_hid;
    std::uint8_t m_subCommand = 0x01;
    // The HID device's responder reaches this object through it.
    const std::shared_ptr<Lifeline<const NxpHidDevice>> m_lifeline;
};

} // namespace sim
