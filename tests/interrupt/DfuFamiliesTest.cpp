// The STM32 flashed over USB DFU: a device found in DFU mode, and one reached through a HID hub that
// restarts it into its DFU bootloader; each cut at every DFU request of its update, and the hub's update at
// every HID request too.

#include "Interruption.h"

#include "FileSystemRoot.h"
#include "PluggedBridge.h"
#include "UpdateTask_DFUChipBridge.h"
#include "UpdateTask_HIDdfuChipBridge.h"
#include "VendorIds.h"

#include "FirmwareFiller.h"
#include "hid/HidDevice.h"
#include "Machine.h"
#include "stm32/Stm32HidHub.h"
#include "usb/Stm32DfuDevice.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kDfuPid = 0x1102;
// Where the driver puts the application: past the STM32's own 128 KiB and a 2 KiB header page.
constexpr std::uint32_t kApplication = 0x08020800;

// Twenty DFU blocks, each unlike the others.
Bytes dfuImage()
{
    return sim::distinctFiller(20 * 2048 - 100, 11);
}

sim::Stm32DfuFaults::Cut dfuCut(Cut cut)
{
    switch (cut) {
    case Cut::UnplugBefore:
        return sim::Stm32DfuFaults::Cut::UnplugBefore;
    case Cut::UnplugAfter:
        return sim::Stm32DfuFaults::Cut::UnplugAfter;
    case Cut::Fail:
        break;
    }
    return sim::Stm32DfuFaults::Cut::Stall;
}

sim::Stm32DfuFaults faultsOf(std::optional<Interruption> at, const std::function<bool()>& refuseDownload = {})
{
    sim::Stm32DfuFaults faults;
    faults.refuseDownload = refuseDownload;
    if (at) {
        faults.cutTransfer = at->position + 1;
        faults.cut = dfuCut(at->cut);
    }
    return faults;
}

// A device in DFU mode on a machine of its own, its flash holding an older application; a stall is a failed
// request. Reconnecting power-cycles it in its bootloader, over the flash as the run left it. The host's
// transport may refuse downloads (`refuseDownload`, see Stm32DfuFaults), before the reconnect and after it.
class DfuModeDevice : public InterruptedDevice {
public:
    DfuModeDevice(std::optional<Interruption> at, const Bytes& image, std::function<bool()> refuseDownload)
        : m_image(image)
        , m_refuseDownload(std::move(refuseDownload))
    {
        sim::Stm32DfuConfig config;
        config.vendorId = Talvo::TalvoVendorId;
        config.productId = kDfuPid;
        config.serial = "DFU0000";
        config.flashSize = 256 * 1024;
        config.flash = sim::distinctFiller(config.flashSize, 29);
        m_device = m_machine.peripherals().plugDfu(config, faultsOf(at, m_refuseDownload));
    }

    int commands() const override { return static_cast<int>(m_device->requests().size()); }
    // Done only once the bootloader took the leave and the application it starts is the image.
    bool holdsImage() const override
    {
        return m_device->left()
            && m_device->readFlash(kApplication, static_cast<std::uint32_t>(m_image.size())) == m_image;
    }
    void reconnect() override
    {
        m_device->setFaults(faultsOf(std::nullopt, m_refuseDownload));
        m_machine.peripherals().replug(m_device);
    }

private:
    const Bytes& m_image;
    const std::function<bool()> m_refuseDownload;
    RoadChecks m_checks;
    RigFileSystemRoot m_root { "dfu" };
    sim::Machine m_machine;
    std::shared_ptr<sim::Stm32DfuDevice> m_device;
};

sim::HidDevice::Faults::Cut hidCut(Cut cut)
{
    switch (cut) {
    case Cut::UnplugBefore:
        return sim::HidDevice::Faults::Cut::UnplugBefore;
    case Cut::UnplugAfter:
        return sim::HidDevice::Faults::Cut::UnplugAfter;
    case Cut::Fail:
        break;
    }
    return sim::HidDevice::Faults::Cut::Fail;
}

// Which requests of the HID hub's update a table cuts: the DFU requests of the bootloader's devices, or
// the HID requests (the queries of the STM32's HID device, then the switches on the hub's own device).
enum class HubRequests { Dfu, Hid };

// An STM32 behind a HID hub: its own HID device while the application runs, the hub's device that
// restarts it into its DFU bootloader and back. A cut hits a request of the bootloader's DFU devices, or of
// the HID devices, where the HID device leaves the bus; reconnecting plugs the hub back and
// leaves the STM32 as the last run left it, with nothing cut afterwards.
class HidHubDevice : public InterruptedDevice {
public:
    static constexpr std::uint16_t kHidPid = 0x201D;

    // `stm32Requests`: the requests the STM32's HID device takes in a whole run, counted by the whole run's
    // device for the cut ones that follow (the hub's requests are counted after them).
    HidHubDevice(std::optional<Interruption> at, const Bytes& image, HubRequests requests, int& stm32Requests)
        : m_image(image)
        , m_requests(requests)
        , m_stm32Requests(stm32Requests)
        , m_micro(std::make_shared<sim::Stm32Micro>(settings()))
        , m_hub(m_machine.peripherals(), m_micro, hidConfig(),
              dfuSettings(requests == HubRequests::Dfu ? at : std::nullopt))
        , m_stm32(m_hub.stm32())
    {
        m_micro->registerFirmware(image, "5.0.1");
        if (requests == HubRequests::Hid && at) {
            sim::HidDevice::Faults faults;
            faults.cut = hidCut(at->cut);
            const bool onStm32 = at->position < stm32Requests;
            faults.cutRequest = (onStm32 ? at->position : at->position - stm32Requests) + 1;
            (onStm32 ? m_stm32 : m_hub.hub())->setFaults(faults);
        }
    }

    ~HidHubDevice() override { awaitHidRequests(true); }

    int commands() const override
    {
        if (m_requests == HubRequests::Dfu)
            return m_hub.dfuSwitch().dfuRequests();
        m_stm32Requests = m_stm32->requests();
        const auto hub = m_hub.hub();
        return m_stm32Requests + (hub ? hub->requests() : 0);
    }
    // Done only once the bootloader took the download's leave and the STM32's application runs the image:
    // the hub's switch back restarts the STM32 whatever the download did, so it proves nothing.
    bool holdsImage() const override
    {
        awaitHidRequests(false);
        m_hub.dfuSwitch().settle();
        return m_hub.dfuSwitch().leftOnItsLeave() && m_micro->running() == sim::Stm32Micro::Running::Application
            && m_micro->flash(m_image.size()) == m_image;
    }
    void reconnect() override
    {
        awaitHidRequests(true);
        m_hub.dfuSwitch().setFaults({});
        m_stm32->setFaults({});
        if (const auto hub = m_hub.hub())
            hub->setFaults({});
        m_hub.replug();
    }

private:
    // A request the host stopped waiting for goes on: a switch may still be restarting the STM32, and a
    // query's thread holds its device open. Each is waited for before the STM32 is looked at, changed or
    // taken apart, and, once the task is gone (`taskGone`), every device object the driver opened too.
    static void awaitHidRequests(bool taskGone)
    {
        const auto busy = [taskGone] {
            return platform::hid::requestsInFlight() > 0 || (taskGone && platform::hid::liveDevices() > 0);
        };
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (busy() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(2ms);
        EXPECT_FALSE(busy()) << "a HID request never ends";
    }

    static sim::Stm32Micro::Settings settings()
    {
        sim::Stm32Micro::Settings settings;
        settings.bootloaderAddress = 0x3B;
        settings.version = "1.0.0";
        settings.hardwareType = 0x0A;
        settings.restartTime = 100ms;
        return settings;
    }
    static sim::HidDeviceConfig hidConfig()
    {
        sim::HidDeviceConfig config;
        config.vendorId = Talvo::MirraneVendorId;
        config.productId = kHidPid;
        config.serial = "HIDSTM1";
        return config;
    }
    static sim::Stm32DfuSwitch::Settings dfuSettings(std::optional<Interruption> at)
    {
        sim::Stm32DfuSwitch::Settings settings;
        settings.dfu.flashSize = 256 * 1024;
        // On the bus once the hub has taken the switch: the driver looks for it after a fixed pause, which a
        // late thread on a loaded machine could outlast.
        settings.appearAfter = {};
        settings.faults = faultsOf(at);
        return settings;
    }

    const Bytes& m_image;
    const HubRequests m_requests;
    int& m_stm32Requests;
    RoadChecks m_checks;
    RigFileSystemRoot m_root { "hidhub" };
    sim::Machine m_machine;
    std::shared_ptr<sim::Stm32Micro> m_micro;
    mutable sim::Stm32HidHub m_hub;
    // The STM32's HID device that the run's queries reach (the switch back plugs a new one).
    const std::shared_ptr<sim::HidDevice> m_stm32;
};

// The driver pauses 1 s after the switch; each HID report waits 100 ms at most, so the clock runs slowly
// enough that the simulated hub always answers in time.
Family hidHubFamily(const Bytes& image, HubRequests requests, int& stm32Requests)
{
    Family family;
    family.plug = [&image, requests, &stm32Requests](std::optional<Interruption> at) {
        return std::make_unique<HidHubDevice>(at, image, requests, stm32Requests);
    };
    family.makeTask
        = taskOf<Talvo::UpdateTask_HIDdfuChipBridge>(Talvo::MirraneVendorId, HidHubDevice::kHidPid, image, 31);
    family.bound = 20s;
    family.clockFactor = 8;
    return family;
}

// Each request of the download waits 5 s at most for its transfer (the simulated bus answers at once) and
// the device's busy time at most for its status, which the driver logs when it runs out.
Family dfuModeFamily(const Bytes& image, const std::function<bool()>& refuseDownload = {})
{
    Family family;
    family.plug = [&image, refuseDownload](std::optional<Interruption> at) {
        return std::make_unique<DfuModeDevice>(at, image, refuseDownload);
    };
    family.makeTask = taskOf<Talvo::UpdateTask_DFUChipBridge>(Talvo::TalvoVendorId, kDfuPid, image, 35);
    family.bound = 15s;
    family.waitsLogged = true;
    return family;
}

} // namespace

TEST(InterruptedUpdate, DfuMode)
{
    const Bytes image = dfuImage();
    interruptEveryCommand(dfuModeFamily(image));
}

// A transport that refuses every third download of an image, as a race in it would, fails the update after
// the reconnect now and then, and the same cut run again meets another download: the table fails it at once.
// The cuts at the first and the last request: a cut run unplugged at the first status request downloads
// nothing; one stalled there clears the stall and goes on, and every other run downloads once.
TEST(InterruptedUpdate, DfuModeOverARefusingTransport)
{
    const Bytes image = dfuImage();
    std::atomic<int> downloads { 0 };
    Family family = dfuModeFamily(image, [&downloads] { return ++downloads % 3 == 0; });
    family.positions = 2;
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        interruptEveryCommand(family);
    }
    // Downloads in order, each cut's run and then the update after the reconnect: the whole run's (1); cut at
    // request 0 unplugged before (none, 2), after (none, 3: refused) and stalled (4, 5); cut at the last
    // request, the status after the leave (a whole run's 127: two status requests, the erase and 40 data and
    // address downloads each with two status requests, the leave and its status), unplugged before (6:
    // refused in the cut run, 7), after (8, 9: refused) and stalled (10, 11).
    const std::vector<Interruption> failed = { { 0, Cut::UnplugAfter }, { 126, Cut::UnplugAfter } };
    ASSERT_EQ(failures.size(), static_cast<int>(failed.size()));
    for (std::size_t i = 0; i < failed.size(); ++i) {
        const std::string message = failures.GetTestPartResult(static_cast<int>(i)).message();
        EXPECT_NE(message.find("the update after the reconnect failed"), std::string::npos) << message;
        // The cut's trace is the message's last line.
        EXPECT_EQ(message.substr(message.rfind(": ") + 2), describe(failed[i])) << message;
    }
}

// Each DFU request of the download after the hub's switch, as the DFU mode table cuts them.
TEST(InterruptedUpdate, HidHub)
{
    const Bytes image = dfuImage();
    int stm32Requests = 0;
    Family family = hidHubFamily(image, HubRequests::Dfu, stm32Requests);
    interruptEveryCommand(family);
}

// The queries of the STM32's application, the switch into the bootloader and the switch back.
TEST(InterruptedUpdate, HidHubReports)
{
    const Bytes image = dfuImage();
    int stm32Requests = 0;
    interruptEveryCommand(hidHubFamily(image, HubRequests::Hid, stm32Requests));
}
