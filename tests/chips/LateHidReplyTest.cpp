// HID controllers that answer their feature reports far too late, under both drivers that read over
// HID: each driver gives up at its own windows, and no thread of the engine stays with the device.

#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "HIDdfuChipBridgeEntryPoint.h"
#include "nxp/NxpFirmware.h"
#include "nxp/NxpHidDevice.h"
#include "NXP_HID_ChipEntryPoint.h"
#include "stm32/Stm32HidHub.h"
#include "support/FileSystemRoot.h"
#include "support/PluggedStm32.h"
#include "VendorIds.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

using Talvo::Clock;

struct Plugged {
    std::shared_ptr<void> keep; // the simulated controller and its device
    std::shared_ptr<sim::HidDevice> hid;
};

sim::HidDeviceConfig configOf(std::uint16_t productId, const std::string& serial)
{
    sim::HidDeviceConfig config;
    config.vendorId = Talvo::TalvoVendorId;
    config.productId = productId;
    config.serial = serial;
    return config;
}

std::shared_ptr<Talvo::HIDEntryPoint> openOnly(std::uint16_t productId)
{
    const auto infos = Talvo::HIDEnumerator::enumerate(Talvo::TalvoVendorId, productId);
    if (infos.size() != 1)
        return nullptr;
    auto handle = std::make_shared<Talvo::HIDEntryPoint>(
        infos[0].path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    return handle->open(false) ? handle : nullptr;
}

} // namespace

TEST(LateHidReply, DriversGiveUpAtTheirWindowsAndLetTheDeviceGo)
{
    // A second of real time is 10 s of clock time: a driver that waits for the device is caught in
    // seconds.
    Talvo::ScopedClockFactor fast(10);
    ScopedFileSystemRoot root("late-hid");
    struct Case {
        const char* name;
        std::uint16_t productId;
        std::function<Plugged(sim::Machine&, const sim::HidDeviceConfig&)> plug;
        // Builds the driver and reads what the device report reads; gives the version.
        std::function<std::string(const std::shared_ptr<Talvo::HIDEntryPoint>&)> read;
        std::string version; // what a silent device leaves
    };
    const Case cases[] = {
        { "NXP over HID", 0x10CB,
            [](sim::Machine& machine, const sim::HidDeviceConfig& config) {
                auto controller = std::make_shared<sim::NxpController>(
                    machine, sim::makeNxpImage(1024, { 0x0A, 0x01, 0x00, 0x02, 0x1F }), "LATE");
                auto device = std::make_shared<sim::NxpHidDevice>(machine, config, controller);
                return Plugged { device, device->hid() };
            },
            [](const std::shared_ptr<Talvo::HIDEntryPoint>& handle) {
                Talvo::NXP_HID_ChipEntryPoint chip(handle);
                EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
                return chip.getFirmwareVersion();
            },
            "00.00.00.00.00" },
        { "STM32 behind a HID hub", 0x1101,
            [](sim::Machine& machine, const sim::HidDeviceConfig& config) {
                auto micro = std::make_shared<sim::Stm32Micro>(PluggedStm32::settingsFor(25));
                auto hub = std::make_shared<sim::Stm32HidHub>(
                    machine.peripherals(), micro, config, sim::Stm32DfuSwitch::Settings(), true);
                return Plugged { hub, hub->stm32() };
            },
            [](const std::shared_ptr<Talvo::HIDEntryPoint>& handle) {
                Talvo::HIDdfuChipBridgeEntryPoint chip(Talvo::ChipSubGroupType::HIDdfu_Benvast, handle);
                return chip.getFirmwareVersion();
            },
            "0.0.1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Machine machine;
        const Plugged plugged = c.plug(machine, configOf(c.productId, "LATEHID"));
        sim::HidDevice::Faults faults;
        faults.replyDelay = 4s;
        plugged.hid->setFaults(faults);
        const std::size_t devicesBefore = platform::hid::liveDevices();
        auto handle = openOnly(c.productId);
        ASSERT_NE(handle, nullptr);

        const Clock::SteadyTime start = Clock::steadyNow();
        EXPECT_EQ(c.read(handle), c.version);
        // The drivers' windows add up to about a second (NXP: 500 ms for the version, 350 ms of pause
        // and 200 ms for the serial; STM32: 100 ms for each of two queries); one late reply is 4 s.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::steadyNow() - start).count(), 3000);
        EXPECT_FALSE(plugged.hid->log().empty());

        // The exchanges' threads let the device go at their windows, not when it answers.
        handle.reset();
        const Clock::SteadyTime released = Clock::steadyNow();
        while (platform::hid::liveDevices() > devicesBefore && Clock::steadyNow() - released < 2s)
            Clock::sleepFor(10ms);
        EXPECT_LE(platform::hid::liveDevices(), devicesBefore) << "a thread still waits for the device";
    }
}
