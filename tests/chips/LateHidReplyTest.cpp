// HID controllers that answer their feature reports far too late, under both drivers that read over
// HID: each driver gives up at its own windows, and no thread of the engine stays with the device. A
// controller that answers only after its unplug stopped waiting for it finds the simulated front end that
// set its handlers gone.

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

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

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

// Holds a device's answer until released, and tells when the request's thread is held.
class AnswerGate {
public:
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    // Real time: the clock of these tests runs a thousand times faster.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_held; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

// One driver over a device that answers each feature get 4 s late.
struct LateCase {
    const char* name;
    std::uint16_t productId;
    std::function<Plugged(sim::Machine&, const sim::HidDeviceConfig&)> plug;
    // Builds the driver and reads what the device report reads: the version, then the serial where the
    // driver reads one.
    std::function<std::pair<std::string, std::string>(const std::shared_ptr<Talvo::HIDEntryPoint>&)> read;
    std::string version; // what a silent device leaves
};

struct LateRead {
    std::string version;
    std::string serial;
    Clock::Duration took {}; // on the clock, from the driver's start to its last answer
    bool released = false; // no host device outlived the handle by more than 2 s of clock time
    bool asked = false; // a request reached the device
};

// The drivers' windows add up to about a second (NXP: 500 ms for the version, 350 ms of pause and 200 ms for
// the serial; STM32: 100 ms for each of two queries); one late reply is 4 s.
constexpr auto kWithinWindows = std::chrono::milliseconds(3000);

// One read on a new machine, on a clock `factor` times faster than real time.
LateRead readLate(const LateCase& c, double factor)
{
    Talvo::ScopedClockFactor clock(factor);
    LateRead result;
    sim::Machine machine;
    const Plugged plugged = c.plug(machine, configOf(c.productId, "LATEHID"));
    sim::HidDevice::Faults faults;
    faults.replyDelay = 4s;
    plugged.hid->setFaults(faults);
    const std::size_t devicesBefore = platform::hid::liveDevices();
    auto handle = openOnly(c.productId);
    if (!handle) {
        ADD_FAILURE() << "the device does not open";
        return result;
    }
    const Clock::SteadyTime start = Clock::steadyNow();
    std::tie(result.version, result.serial) = c.read(handle);
    result.took = Clock::steadyNow() - start;

    // The exchanges' threads let the device go at their windows, not when it answers.
    handle.reset();
    const Clock::SteadyTime released = Clock::steadyNow();
    while (platform::hid::liveDevices() > devicesBefore && Clock::steadyNow() - released < 2s)
        Clock::sleepFor(10ms);
    result.released = platform::hid::liveDevices() <= devicesBefore;

    // Each request reaches the device on a thread of its own, which a busy machine may start only after the
    // driver gave up on it.
    const Clock::SteadyTime asking = Clock::steadyNow();
    while (plugged.hid->log().empty() && Clock::steadyNow() - asking < 2s)
        Clock::sleepFor(10ms);
    result.asked = !plugged.hid->log().empty();
    return result;
}

bool gaveUpAtTheWindows(const LateRead& read, const LateCase& c)
{
    return read.version == c.version && read.serial.empty() && read.took < kWithinWindows && read.released
        && read.asked;
}

} // namespace

TEST(LateHidReply, DriversGiveUpAtTheirWindowsAndLetTheDeviceGo)
{
    ScopedFileSystemRoot root("late-hid");
    const LateCase cases[] = {
        { "NXP over HID", 0x10CB,
            [](sim::Machine& machine, const sim::HidDeviceConfig& config) {
                auto controller = std::make_shared<sim::NxpController>(
                    machine, sim::makeNxpImage(1024, { 0x0A, 0x01, 0x00, 0x02, 0x1F }), "LATE");
                auto device = std::make_shared<sim::NxpHidDevice>(machine, config, controller);
                return Plugged { device, device->hid() };
            },
            [](const std::shared_ptr<Talvo::HIDEntryPoint>& handle) {
                Talvo::NXP_HID_ChipEntryPoint chip(handle);
                const std::string serial = chip.fillJSON()["Device"].value("USBBridgeSerial", "(none)");
                return std::make_pair(chip.getFirmwareVersion(), serial);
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
                return std::make_pair(chip.getFirmwareVersion(), std::string());
            },
            "0.0.1" },
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten times real time catches a driver that waits for the device within a second. A busy machine
        // holds threads back ten times longer on that clock, so a run past the windows is judged again
        // on the real clock, where the windows leave it seconds.
        LateRead read = readLate(c, 10);
        if (!gaveUpAtTheWindows(read, c))
            read = readLate(c, 1);
        EXPECT_EQ(read.version, c.version);
        EXPECT_EQ(read.serial, "");
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(read.took).count(), kWithinWindows.count())
            << "ms of clock time";
        EXPECT_TRUE(read.asked);
        EXPECT_TRUE(read.released) << "a thread still waits for the device";
    }
}

// The platform answers a request its device has started even after an unplug whose wait for it ran out
// (kDefaultReportTimeout of clock time): the handlers a simulated front end gave its HID device then run
// after the front end may be gone. Each must find it gone: the device answers nothing from it and
// restarts nothing through it.
TEST(LateHidReply, AnswerPastTheUnplugsWaitFindsTheFrontEndGone)
{
    // The unplug's wait for the held request ends within milliseconds.
    Talvo::ScopedClockFactor fast(1000);
    ScopedFileSystemRoot root("late-hid-gone");
    struct Front {
        std::shared_ptr<void> frontEnd;
        std::shared_ptr<sim::NxpController> nxp; // the chips outlive their front ends
        std::shared_ptr<sim::Stm32Micro> micro;
        std::shared_ptr<sim::HidDevice> hid; // the device whose answer is held
    };
    const auto nxpFront = [](sim::Machine& machine) {
        const sim::HidDeviceConfig config = configOf(0x10CB, "GONEHID");
        Front front;
        front.nxp = std::make_shared<sim::NxpController>(
            machine, sim::makeNxpImage(1024, { 0x0A, 0x01, 0x00, 0x02, 0x1F }), "GONE");
        auto device = std::make_shared<sim::NxpHidDevice>(machine, config, front.nxp);
        front.hid = device->hid();
        front.frontEnd = device;
        return front;
    };
    const auto hubFront = [](bool hubDevice) {
        return [hubDevice](sim::Machine& machine) {
            const sim::HidDeviceConfig config = configOf(0x1101, "GONEHID");
            Front front;
            front.micro = std::make_shared<sim::Stm32Micro>(PluggedStm32::settingsFor(25));
            auto hub = std::make_shared<sim::Stm32HidHub>(
                machine.peripherals(), front.micro, config, sim::Stm32DfuSwitch::Settings(), true);
            front.hid = hubDevice ? hub->hub() : hub->stm32();
            front.frontEnd = hub;
            return front;
        };
    };
    enum class Ask { Version, Bootloader };
    const auto ask = [](platform::hid::Device& host, Ask what) {
        if (what == Ask::Bootloader) {
            const std::uint8_t report[] = { 'S', 'T', 'M', ' ', 0x01, 0x00 };
            return host.setReport(platform::hid::ReportType::Output, 0, report, sizeof report, 0ms);
        }
        std::uint8_t buffer[64] = {};
        std::size_t length = sizeof buffer;
        return host.getReport(platform::hid::ReportType::Feature, 0x03, buffer, length, 0ms);
    };
    struct Case {
        const char* name;
        std::function<Front(sim::Machine&)> plug;
        Ask ask;
        bool cut; // the request takes the device off the bus, through the front end's unplug handler
        // Once the request has ended, what a normal build can see of a handler that reached the freed front
        // end; the sanitizers' builds catch every such handler.
        std::function<void(const Front&)> check;
    };
    const Case cases[] = {
        { "NXP's feature responder", nxpFront, Ask::Version, false,
            [](const Front& front) {
                const auto log = front.hid->log();
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0].reportId, 0x03u);
                EXPECT_TRUE(log[0].bytes.empty()) << log[0].bytes.size() << " bytes from a front end that is gone";
            } },
        { "the hub's output responder", hubFront(true), Ask::Bootloader, false,
            [](const Front& front) {
                EXPECT_TRUE(front.micro->running() == sim::Stm32Micro::Running::Application)
                    << "a switch that is gone restarted the STM32";
            } },
        { "the hub's unplug handler", hubFront(true), Ask::Bootloader, true, nullptr },
        { "the STM32 device's unplug handler", hubFront(false), Ask::Version, true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Machine machine;
        Front front = c.plug(machine);
        ASSERT_NE(front.hid, nullptr);
        const auto gate = std::make_shared<AnswerGate>();
        sim::HidDevice::Faults faults;
        faults.hold = [gate] { gate->hold(); };
        if (c.cut) {
            faults.cutRequest = front.hid->requests() + 1;
            faults.cut = sim::HidDevice::Faults::Cut::UnplugBefore;
        }
        front.hid->setFaults(faults);
        const std::size_t inFlight = platform::hid::requestsInFlight();
        {
            const auto host = platform::hid::Device::create(front.hid->hidEntries().at(0));
            ASSERT_NE(host, nullptr);
            ASSERT_EQ(host->open(platform::hid::OpenShared), platform::status::success);
            EXPECT_EQ(ask(*host, c.ask), platform::status::timeout);
        }
        ASSERT_TRUE(gate->waitUntilHeld());

        // The front end goes while its device holds the answer; the unplug stops waiting for it.
        front.frontEnd.reset();
        EXPECT_EQ(platform::hid::requestsInFlight(), inFlight + 1);
        gate->release();
        const auto released = std::chrono::steady_clock::now();
        while (platform::hid::requestsInFlight() > inFlight
            && std::chrono::steady_clock::now() - released < std::chrono::seconds(30))
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(platform::hid::requestsInFlight(), inFlight) << "the held request never ended";
        if (c.check)
            c.check(front);
    }
}
