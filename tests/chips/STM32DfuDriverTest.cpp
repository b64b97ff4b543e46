// The STM32 DFU bridge, DFU-mode and HID bridge drivers over simulated devices: the DFU preparation and
// download faults, the HID packet transport and the hub switch.
#include "DfuChipEntryPoint.h"
#include "HIDdfuChipBridgeEntryPoint.h"
#include "STM32dfuChipBridgeEntryPoint.h"

#include "dfu/DFUEnumerator.h"
#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "stm32/Stm32HidHub.h"
#include "support/LogCapture.h"
#include "support/PluggedStm32.h"
#include "support/Stm32Dfu.h"
#include "VendorIds.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;

// Feature list compared with whole `getIOFeatures()` results, so its order matters: the DFU-mode
// driver on a drive handle reports Write before Read and is checked against its own literal
// instead.
const std::vector<ChipIOFeatures> kReadWrite { ChipIOFeatures::Read, ChipIOFeatures::Write };

// Opens a new `HIDEntryPoint` with access mode 3 and share mode 1 on each call; a handle whose
// `open(false)` fails is dropped and null is returned, which lets callers `ASSERT_NE` on it.
std::shared_ptr<Talvo::HIDEntryPoint> openedHid(const std::wstring& path)
{
    auto hid = std::make_shared<Talvo::HIDEntryPoint>(
        path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    return hid->open(false) ? hid : nullptr;
}

// Gives a path only when exactly one device has this vendor and product id; with none or several
// it returns an empty path rather than picking one.
std::wstring onlyPath(std::uint16_t vendorId, std::uint16_t productId)
{
    const auto infos = Talvo::HIDEnumerator::enumerate(vendorId, productId);
    return infos.size() == 1 ? infos.front().path : std::wstring();
}

// Searches all text captured so far, so the line may sit anywhere in the log and need not be a
// whole line.
bool logged(LogCapture& capture, const char* line)
{
    return capture.text().find(line) != std::string::npos;
}

} // namespace

// Each case shapes the simulated DFU switch, runs the bridge's update, and expects it to fail with
// the listed error code, plus the listed log line when one is given.
TEST(STM32DfuDriverTest, DfuBridgePreparationAndDownloadFaults)
{
    struct Case {
        const char* name;
        std::function<void(sim::Stm32DfuSwitch::Settings&)> settings;
        bool extraDevice;
        // When null, the test passes the in-memory pattern image; otherwise it hands this JSON to
        // `update` as it stands.
        nlohmann::json object; // null: the image
        ChipUpdateErrorType code;
        const char* line;
    };
    // The "no image and no device" case expects `TargetDriveNotAccessible`, not
    // `JsonInvalidOrEmpty`. A missing DFU device is therefore reported ahead of a bad JSON object,
    // while "no image" with the device present reaches the JSON check.
    const Case cases[] = {
        { "no DFU device", [](auto& s) { s.appears = false; }, false, nullptr,
            ChipUpdateErrorType::TargetDriveNotAccessible, "Error when DFU preparation" },
        { "two DFU devices", [](auto&) {}, true, nullptr, ChipUpdateErrorType::TargetDriveNotAccessible,
            "Error when DFU preparation" },
        { "later than the pause", [](auto& s) { s.appearAfter = std::chrono::seconds(10); }, false, nullptr,
            ChipUpdateErrorType::TargetDriveNotAccessible, "Error when DFU preparation" },
        { "claim refused", [](auto& s) { s.faults.refuseClaim = true; }, false, nullptr,
            ChipUpdateErrorType::TargetDriveNotAccessible, "Error when DFU preparation" },
        { "no image and no device", [](auto& s) { s.appears = false; }, false, { { "Other", 1 } },
            ChipUpdateErrorType::TargetDriveNotAccessible, "Error when DFU preparation" },
        { "no image", [](auto&) {}, false, { { "Other", 1 } }, ChipUpdateErrorType::JsonInvalidOrEmpty, nullptr },
        { "empty image", [](auto&) {}, false, { { "Bin", "/nonexistent.bin" } },
            ChipUpdateErrorType::FirmwareInvalidOrEmpty, nullptr },
        { "error status after block 1", [](auto& s) { s.faults.errorAfterBlock = 1; }, false, nullptr,
            ChipUpdateErrorType::WriteFirmwareFailed, "Error occured when download Firmware" },
        { "unplug mid-download", [](auto& s) { s.faults.unplugAfterBlock = 1; }, false, nullptr,
            ChipUpdateErrorType::WriteFirmwareFailed, "Error occured when download Firmware" },
        { "the erase fails", [](auto& s) { s.faults.eraseFails = true; }, false, nullptr,
            ChipUpdateErrorType::WriteFirmwareFailed, "Error occured when download Firmware" },
        { "the leave stalls", [](auto& s) { s.faults.abortStalls = true; }, false, nullptr,
            ChipUpdateErrorType::WriteFirmwareFailed, "Error occured when download Firmware" },
    };
    // 5000 bytes, so the download spans several blocks and the block-1 faults land mid-image.
    const Bytes image = patternImage(5000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The DFU device's appearance keeps its order with the driver's one-second pause however long a busy
        // machine holds a thread back: it is on the bus when the switch returns, or ten seconds after it.
        Talvo::ScopedClockFactor fast(10);
        PluggedStm32 stm32(27);
        sim::Stm32DfuSwitch::Settings settings;
        // Zeroed before the case's own settings run, so the DFU device appears at once unless a
        // case sets its own delay.
        settings.appearAfter = {};
        c.settings(settings);
        sim::Stm32DfuSwitch dfu(stm32.plugged.machine().peripherals(), stm32.micro, settings);
        // Forwards each STM32 restart to the switch, so a restart into the bootloader is what
        // makes the simulated DFU device appear, after the configured delay.
        stm32.link->onRestart([&dfu](sim::Stm32Micro::Running into) { dfu.restart(into); });
        // A second DFU device on the bus, so the driver's search finds two and must refuse to pick
        // one.
        if (c.extraDevice)
            stm32.plugged.machine().peripherals().plugDfu();
        Talvo::STM32dfuChipBridgeEntryPoint chip(ChipSubGroupType::STM32dfuASMQuorrin, stm32.plugged.discover());
        // Expected to succeed in every case, even where no DFU device ever appears: the
        // preparation failures only show up inside `update`.
        EXPECT_TRUE(chip.switchToUpdateMode());
        // Capture starts after the switch, so only lines logged by `update` are searched.
        LogCapture capture("stm32-dfu");
        EXPECT_FALSE(chip.update(c.object.is_null() ? memoryImage(image) : c.object));
        EXPECT_EQ(chip.updatingErrorCode(), c.code);
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(capture, c.line)) << capture.text();
        }
        dfu.settle();
        // A failed download does not take the STM32 out of its bootloader.
        EXPECT_FALSE(dfu.leftOnItsLeave());
    }
}

// A device found in DFU mode whose erase or leave fails: the update fails, and the device stays in its
// bootloader over its older application.
TEST(STM32DfuDriverTest, DfuModeChipDownloadFaults)
{
    // Each case names the fault flags set on a device that is already in DFU mode when the test
    // starts.
    struct Case {
        const char* name;
        sim::Stm32DfuFaults faults;
    };
    // Sets only the two flags; every other fault keeps its default.
    const auto faultsWith = [](bool eraseFails, bool abortStalls) {
        sim::Stm32DfuFaults faults;
        faults.eraseFails = eraseFails;
        faults.abortStalls = abortStalls;
        return faults;
    };
    const Case cases[] = {
        { "the erase fails", faultsWith(true, false) },
        { "the leave stalls", faultsWith(false, true) },
    };
    const Bytes image = patternImage(5000, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Talvo::ScopedClockFactor fast(10);
        // A fresh machine per case, so no device from an earlier case is left on the bus.
        sim::Machine machine;
        const sim::Stm32DfuConfig config = dfuModeDevice(8);
        const auto device = machine.peripherals().plugDfu(config, c.faults);
        // Found by the same vendor and product id the configured device carries; exactly one must
        // match.
        const auto found = Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102);
        ASSERT_EQ(found.size(), 1u);
        Talvo::DfuChipEntryPoint chip(ChipSubGroupType::HIDdfu_BenvastDFU, found.front());
        LogCapture capture("dfu-mode");
        EXPECT_FALSE(chip.update(memoryImage(image)));
        EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
        EXPECT_TRUE(logged(capture, "Error occured when download Firmware")) << capture.text();
        EXPECT_FALSE(device->left());
        // The device still enumerates under its DFU ids, so it never left its bootloader.
        EXPECT_EQ(Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102).size(), 1u);
        // Flash is compared only when the erase fails: a stalled leave comes after the download,
        // so flash may already hold the new image.
        if (c.faults.eraseFails) {
            EXPECT_EQ(device->readFlash(config.flashBase, config.flashSize), config.flash);
        }
    }
}

TEST(STM32DfuDriverTest, DriversWithoutTheirDevice)
{
    const Bytes image = patternImage(16, 1);
    // A bridge with no handle reports only `None`, the fallback version 0.0.1, and refuses updates
    // as read-only.
    Talvo::STM32dfuChipBridgeEntryPoint bridge(ChipSubGroupType::STM32dfuASMQuorrin, nullptr);
    EXPECT_EQ(bridge.getIOFeatures(), std::vector<ChipIOFeatures> { ChipIOFeatures::None });
    EXPECT_EQ(bridge.getFirmwareVersion(), "0.0.1");
    EXPECT_FALSE(bridge.update(memoryImage(image)));
    EXPECT_EQ(bridge.updatingErrorCode(), ChipUpdateErrorType::ChipInReadOnlyMode);

    // A DFU-mode chip built on a drive handle still reports write, but finds nothing to download to.
    PluggedStm32 stm32(27);
    // Built on a drive handle rather than a DFU device, it still claims Write and Read, in that
    // order, but has no serial, fails validation and finds no target for the update.
    Talvo::DfuChipEntryPoint chip(ChipSubGroupType::HIDdfu_OlvendraDFU, stm32.plugged.discover());
    EXPECT_EQ(chip.getIOFeatures(), (std::vector<ChipIOFeatures> { ChipIOFeatures::Write, ChipIOFeatures::Read }));
    EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
    EXPECT_EQ(chip.getFirmwareVersion(), "0.0.1");
    EXPECT_FALSE(chip.validateEntryPoint());
    EXPECT_FALSE(chip.update(memoryImage(image)));
    EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::TargetDriveNotAccessible);

    Talvo::HIDdfuChipBridgeEntryPoint hid(ChipSubGroupType::HIDdfu_Olvendra, nullptr);
    EXPECT_EQ(hid.getIOFeatures(), std::vector<ChipIOFeatures> { ChipIOFeatures::None });
    EXPECT_EQ(hid.getFirmwareVersion(), "0.0.1");
}

// The reported sub-group can differ from the one given: `STM32dfuASMQuorrin` reports `ASMQuorrin`
// and `HIDdfu_Benvast` reports `HIDdfu_ASMTrulow`, while the DFU-mode driver keeps
// `HIDdfu_BenvastDFU`.
TEST(STM32DfuDriverTest, ReportedSubGroups)
{
    PluggedStm32 stm32(27);
    EXPECT_EQ(Talvo::STM32dfuChipBridgeEntryPoint(ChipSubGroupType::STM32dfuASMQuorrin, stm32.plugged.discover())
                  .getChipSubGroupType(),
        ChipSubGroupType::ASMQuorrin);
    EXPECT_EQ(Talvo::DfuChipEntryPoint(ChipSubGroupType::HIDdfu_BenvastDFU, nullptr).getChipSubGroupType(),
        ChipSubGroupType::HIDdfu_BenvastDFU);
    EXPECT_EQ(Talvo::HIDdfuChipBridgeEntryPoint(ChipSubGroupType::HIDdfu_Benvast, nullptr).getChipSubGroupType(),
        ChipSubGroupType::HIDdfu_ASMTrulow);
}

namespace {

// An STM32 behind a simulated HID hub, and drivers built on its HID device as the engine builds them.
struct HidRig {
    // `withHub` false builds the STM32's HID device without the hub's control device. That is the
    // state the hub-search tests start from before they plug hubs in themselves.
    explicit HidRig(bool withHub = true)
        : micro(std::make_shared<sim::Stm32Micro>(PluggedStm32::settingsFor(25)))
        , hub(machine.peripherals(), micro, stm32Config(), sim::Stm32DfuSwitch::Settings(), withHub)
    {
    }
    // `handle()` looks the device up by this same vendor and product id, so the two must stay in
    // step.
    static sim::HidDeviceConfig stm32Config()
    {
        sim::HidDeviceConfig config;
        config.vendorId = Talvo::TalvoVendorId;
        config.productId = 0x1101;
        config.serial = "HIDSTM2";
        return config;
    }
    // Opens a new handle on each call; it is null when the device is missing, duplicated or fails
    // to open.
    std::shared_ptr<Talvo::HIDEntryPoint> handle() const { return openedHid(onlyPath(Talvo::TalvoVendorId, 0x1101)); }
    // Built the way the engine builds it, so construction alone already exchanges reports with the
    // device.
    std::unique_ptr<Talvo::HIDdfuChipBridgeEntryPoint> driver(
        ChipSubGroupType subGroup = ChipSubGroupType::HIDdfu_Benvast)
    {
        return std::make_unique<Talvo::HIDdfuChipBridgeEntryPoint>(subGroup, handle());
    }

    // Four times slower than real time: a reply in time stays within its 100 ms (0.4 s) on a loaded
    // machine too, where a sanitized thread can wait a good part of a second for a core, and does so over
    // the seventy exchanges of a chunked answer.
    Talvo::ScopedClockFactor slow { 0.25 };
    RigFileSystemRoot root { "hidstm32" };
    sim::Machine machine;
    std::shared_ptr<sim::Stm32Micro> micro;
    // Declared after `machine` and `micro`, which it takes in its initializer, and after `slow`,
    // so the clock factor is in force before any device exists.
    sim::Stm32HidHub hub;
};

} // namespace

// Constructing the driver alone produces, in order, a reset report, a query report and a read with
// a 256-byte buffer.
TEST(STM32DfuDriverTest, HidConstructionSendsResetThenQueries)
{
    HidRig rig;
    const auto chip = rig.driver();
    EXPECT_EQ(chip->getFirmwareVersion(), "1.0.0");
    EXPECT_EQ(chip->fillSpecificJSON(), nlohmann::json({ { "HID_to_STM32_HardwareType", "0x0A" } }));
    EXPECT_EQ(chip->getIOFeatures(), kReadWrite);
    const auto log = rig.hub.stm32()->log();
    ASSERT_GE(log.size(), 3u);
    // The reset report's identifier is not sent: the device sees 63 bytes.
    Bytes reset { 0x02, 0x05 };
    // Two bytes followed by zeros up to 63, one short of the 64-byte query, because the report
    // identifier is not part of what the device sees.
    reset.resize(63, 0);
    EXPECT_TRUE(log[0].set);
    EXPECT_EQ(log[0].bytes, reset);
    Bytes query { 0x06, 0x00, 0x01, 0x01, 0x02, 0x02 };
    query.resize(64, 0);
    EXPECT_TRUE(log[1].set);
    EXPECT_EQ(log[1].bytes, query);
    // The third exchange is a read rather than a write, with a 256-byte buffer.
    EXPECT_FALSE(log[2].set);
    EXPECT_EQ(log[2].capacity, 256u);
}

// A driver built on the hub's control device talks to neither device. It reports the fallback
// version and hardware type 0x10, and a sub-group other than the one it was given.
TEST(STM32DfuDriverTest, HubControlDeviceReadsNothing)
{
    HidRig rig;
    const auto hubHandle = openedHid(onlyPath(Talvo::MirraneVendorId, sim::Stm32HidHub::kHubProductId));
    rig.hub.stm32()->log();
    Talvo::HIDdfuChipBridgeEntryPoint chip(ChipSubGroupType::HIDdfu_TrulowControl, hubHandle);
    EXPECT_TRUE(rig.hub.hub()->log().empty());
    EXPECT_TRUE(rig.hub.stm32()->log().empty());
    EXPECT_EQ(chip.getFirmwareVersion(), "0.0.1");
    EXPECT_EQ(chip.fillSpecificJSON()["HID_to_STM32_HardwareType"], "0x10");
    EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::HIDdfu_ASMTrulow);
    EXPECT_EQ(chip.getIOFeatures(), kReadWrite);
}

// Each case corrupts the STM32's answer before the driver is built, because the version query
// happens during construction.
TEST(STM32DfuDriverTest, HidReceivedChunks)
{
    struct Case {
        const char* name;
        std::function<void(HidRig&)> fault;
        std::string version;
        const char* line;
    };
    const Case cases[] = {
        { "length byte 2",
            [](HidRig& r) {
                // A chunk whose length byte is 2 makes the driver log an error for the version
                // command and keep the fallback version.
                r.micro->queueRawChunks({ { 2, 0 } });
            },
            "0.0.1", "Error answer for command claimFWVersion" },
        { "length byte 1",
            [](HidRig& r) {
                // Length byte 1 also yields the fallback version, but the test checks no log line
                // for it.
                r.micro->queueRawChunks({ { 1, 0 } });
            },
            "0.0.1", nullptr },
        { "length past the reply",
            [](HidRig& r) {
                sim::HidDevice::Faults faults;
                // One byte short of the 10-byte version chunk, so the stated length runs past the
                // data received.
                faults.shortReplyBytes = 9; // the version chunk is 10 bytes long
                r.hub.stm32()->setFaults(faults);
            },
            "0.0.1", nullptr },
        { "answer in several chunks",
            [](HidRig& r) {
                // A multi-chunk answer: the version read back is the 16 letters, without the two
                // leading bytes or the trailing zero.
                r.micro->replaceNextAnswer(
                    { 0x02, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0 });
            },
            "abcdefghijklmnop", nullptr },
        { "chunks without end", [](HidRig& r) { r.micro->sendMiddleChunksForever(true); }, "0.0.1",
            "Packet longer than 4096 bytes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidRig rig;
        LogCapture capture("stm32-hid");
        c.fault(rig);
        const auto chip = rig.driver();
        EXPECT_EQ(chip->getFirmwareVersion(), c.version);
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(capture, c.line)) << capture.text();
        }
    }
}

// A reply that arrives too late leaves the fallback version, and the driver must still release its
// session lock: a second handle gets it with a 1 ms wait.
TEST(STM32DfuDriverTest, LateHidReplyReleasesTheSessionLock)
{
    HidRig rig;
    sim::HidDevice::Faults faults;
    faults.replyDelay = std::chrono::milliseconds(300);
    rig.hub.stm32()->setFaults(faults);
    const auto chip = rig.driver();
    EXPECT_EQ(chip->getFirmwareVersion(), "0.0.1");
    // Another process may have the device at once.
    const auto other = rig.handle();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->lockSession(1));
    other->unlockSession();
}

// With the session lock held elsewhere, the driver sends nothing at all and keeps the fallback
// version.
TEST(STM32DfuDriverTest, HidSessionLockHeldElsewhereSendsNothing)
{
    HidRig rig;
    const auto other = rig.handle();
    ASSERT_TRUE(other->lockSession(1000));
    const auto chip = rig.driver();
    EXPECT_EQ(chip->getFirmwareVersion(), "0.0.1");
    EXPECT_TRUE(rig.hub.stm32()->log().empty());
    other->unlockSession();
}

// With no hub present, each switch searches again. The "not found" line must appear at least
// twice, the second search starting one character past the first match.
TEST(STM32DfuDriverTest, HubSearchedOnEverySwitchUntilFound)
{
    HidRig rig(false);
    const auto chip = rig.driver();
    {
        LogCapture capture("stm32-nohub");
        EXPECT_FALSE(chip->switchToUpdateMode());
        EXPECT_FALSE(chip->switchToNormalMode());
        const std::string log = capture.text();
        const std::string line = "switchMode: The HUB HID can not been found.";
        const auto first = log.find(line);
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(log.find(line, first + 1), std::string::npos);
    }
    // The hub is plugged in only now; the next switch finds it because the search is repeated
    // rather than remembered as failed.
    const auto hub = rig.machine.peripherals().plugHid(sim::Stm32HidHub::hubConfig());
    EXPECT_TRUE(chip->switchToNormalMode());
    const auto sent = hub->log();
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected { 0x53, 0x54, 0x4D, 0x20, 0x02, 0x00 };
    // Exactly one report: the six bytes shown, padded with zeros to 192.
    expected.resize(192, 0);
    EXPECT_EQ(sent[0].bytes, expected);
    rig.machine.peripherals().unplug(hub);
}

// Enumeration order of the two hubs is not fixed, so the test seizes whichever comes first and
// works out afterwards which simulated device that was.
TEST(STM32DfuDriverTest, FirstHubThatOpensIsUsed)
{
    HidRig rig(false);
    const auto first = rig.machine.peripherals().plugHid(sim::Stm32HidHub::hubConfig("HUBA"));
    const auto second = rig.machine.peripherals().plugHid(sim::Stm32HidHub::hubConfig("HUBB"));
    const auto hubs = Talvo::HIDEnumerator::enumerate(Talvo::MirraneVendorId, sim::Stm32HidHub::kHubProductId);
    ASSERT_EQ(hubs.size(), 2u);
    const auto chip = rig.driver();
    {
        // Another program holds the first hub seized: it does not open.
        Talvo::HIDFeatureReportProvider seized(
            hubs[0].path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(0));
        ASSERT_TRUE(seized.start());
        EXPECT_TRUE(chip->switchToNormalMode());
        seized.stop();
    }
    // `hubs[0]` was the seized one, so the hub used is the one whose serial it does not carry.
    const auto used = hubs[0].serialNumber == L"HUBA" ? second : first;
    const auto unused = used == first ? second : first;
    EXPECT_EQ(used->log().size(), 1u);
    EXPECT_TRUE(unused->log().empty());
    // The hub found stays with the driver.
    EXPECT_TRUE(chip->switchToNormalMode());
    EXPECT_EQ(used->log().size(), 2u);
    rig.machine.peripherals().unplug(first);
    rig.machine.peripherals().unplug(second);
}
