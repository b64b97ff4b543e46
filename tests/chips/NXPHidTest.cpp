// The NXP HID driver over a simulated controller on the machine's HID devices: version and serial
// feature reports, their faults, and the session lock around each exchange.

#include "FileBasedMutex.h"
#include "hid/HIDEnumerator.h"
#include "nxp/NxpHidDevice.h"
#include "NXP_HID_ChipEntryPoint.h"
#include "support/FileSystemRoot.h"

#include "Clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::NXP_HID_ChipEntryPoint;
using Bytes = std::vector<std::uint8_t>;
using Features = std::vector<ChipIOFeatures>;

namespace {

constexpr std::uint16_t kTalvo = 0x2E7A;
constexpr std::uint16_t kMirrane = 0x2B61;
const char* const kLockKey = "NXPHID-1";
// The driver waits for each reply on another thread, 500 ms for the version and 200 ms for the serial. On
// a clock four times slower than real time those windows last 2 s and 0.8 s, far beyond what a loaded
// machine under the sanitizers takes to pass a reply between threads.
constexpr double kWindowClock = 0.25;

// A controller running the firmware of `version`, seen as a HID device of these identifiers.
class HidRig {
public:
    HidRig(std::uint16_t vendorId, std::uint16_t productId, const sim::NxpVersion& version,
        const std::string& serialInReadingOrder)
        : controller(
            std::make_shared<sim::NxpController>(machine, sim::makeNxpImage(1024, version), serialInReadingOrder))
    {
        sim::HidDeviceConfig config;
        config.vendorId = vendorId;
        config.productId = productId;
        config.serial = kLockKey;
        device = std::make_unique<sim::NxpHidDevice>(machine, config, controller);
    }

    // The handle the engine makes for the device, opened as the engine opens it.
    std::shared_ptr<Talvo::HIDEntryPoint> open() const
    {
        const auto infos = Talvo::HIDEnumerator::enumerate(device->hid()->config().vendorId, 0);
        if (infos.size() != 1)
            return nullptr;
        auto handle = std::make_shared<Talvo::HIDEntryPoint>(
            infos[0].path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        return handle->open(false) ? handle : nullptr;
    }

    // The reply bytes of the device's last feature get of this report.
    Bytes lastReply(std::uint32_t reportId) const
    {
        Bytes reply;
        for (const auto& exchange : device->hid()->log())
            if (!exchange.set && exchange.reportId == reportId)
                reply = exchange.bytes;
        return reply;
    }

    ScopedFileSystemRoot root { "nxphid" };
    sim::Machine machine;
    std::shared_ptr<sim::NxpController> controller;
    std::unique_ptr<sim::NxpHidDevice> device;
};

} // namespace

TEST(NXPHid, ReadsVersionAndSerialFromFeatureReports)
{
    Talvo::ScopedClockFactor slow(kWindowClock);
    HidRig rig(kTalvo, 0x10CB, { 0x0A, 0x01, 0x00, 0x02, 0x1F }, "CBA");
    const auto handle = rig.open();
    ASSERT_NE(handle, nullptr);
    NXP_HID_ChipEntryPoint chip(handle);
    EXPECT_EQ(chip.getIOFeatures(), Features { ChipIOFeatures::Read });
    EXPECT_EQ(chip.getFirmwareVersion(), "0A.01.00.02.1F");
    EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::NXP_Stoven);
    EXPECT_EQ(chip.getChipGroupType(), Talvo::ChipGroupType::NXP);
    const Bytes reply = rig.lastReply(3);
    ASSERT_GE(reply.size(), 7u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), (Bytes { 0x03, 0x01, 0x0A, 0x01, 0x00, 0x02, 0x1F }));

    const nlohmann::json info = chip.fillJSON();
    EXPECT_EQ(info["Device"]["VID"], "0x2E7A");
    EXPECT_EQ(info["Device"]["PID"], "0x10CB");
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "CBA");
    EXPECT_EQ(info["Device"]["FirmwareVersion"], "0A.01.00.02.1F");
    EXPECT_EQ(info["Specific"]["NXP_HardwareType"], "0x0A");
    EXPECT_EQ(info["Specific"]["NXP_SubVersion"], "0x1F");

    // Set, then get, for each report.
    std::vector<std::pair<bool, std::uint32_t>> exchanges;
    for (const auto& exchange : rig.device->hid()->log())
        exchanges.emplace_back(exchange.set, exchange.reportId);
    EXPECT_EQ(exchanges,
        (std::vector<std::pair<bool, std::uint32_t>> { { true, 3 }, { false, 3 }, { true, 8 }, { false, 8 } }));
    EXPECT_FALSE(chip.update(nlohmann::json { { "Bin", "x" } }));
    EXPECT_EQ(chip.updatingErrorCode(), Talvo::ChipUpdateErrorType::OtherError);
    EXPECT_TRUE(chip.validateFirmwareAfterCopy(nlohmann::json()));
}

// The device sends 08 41 42 43 00 in every case; only the newer firmware of model 0x10C8 sends its
// serial in reading order.
TEST(NXPHid, SerialIsReversedExceptOnTheNewerInOrderModel)
{
    Talvo::ScopedClockFactor slow(kWindowClock);
    struct Case {
        std::uint16_t vendorId, productId;
        sim::NxpVersion version;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { kTalvo, 0x10CB, { 0x09, 2, 0, 0, 0 }, "CBA" },
        { kTalvo, 0x10C8, { 0x0B, 2, 0, 0, 0 }, "ABC" },
        { kTalvo, 0x10C8, { 0x0B, 1, 0, 0, 4 }, "ABC" },
        { kTalvo, 0x10C8, { 0x0B, 1, 0, 1, 0 }, "ABC" },
        { kTalvo, 0x10C8, { 0x0B, 1, 1, 0, 0 }, "ABC" },
        { kTalvo, 0x10C8, { 0x0B, 1, 0, 0, 3 }, "CBA" },
        { kTalvo, 0x10C8, { 0x0B, 0, 0, 0, 0 }, "CBA" },
        { kMirrane, 0x10C8, { 0x0B, 2, 0, 0, 0 }, "CBA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + " for " + std::to_string(c.productId) + " at " + std::to_string(c.version[1]) + "."
            + std::to_string(c.version[4]));
        HidRig rig(c.vendorId, c.productId, c.version, c.expected);
        NXP_HID_ChipEntryPoint chip(rig.open());
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], c.expected);
        const Bytes reply = rig.lastReply(8);
        ASSERT_GE(reply.size(), 17u);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes { 0x08, 0x41, 0x42, 0x43, 0x00 }));
    }
}

TEST(NXPHid, FaultyRepliesGiveDefaults)
{
    Talvo::ScopedClockFactor slow(kWindowClock);
    const sim::NxpVersion version { 0x0A, 0x01, 0x00, 0x02, 0x1F };
    {
        SCOPED_TRACE("reply 03 02");
        HidRig rig(kTalvo, 0x10CB, version, "SERIAL");
        rig.device->setVersionReplySubCommand(0x02);
        NXP_HID_ChipEntryPoint chip(rig.open());
        EXPECT_EQ(chip.getFirmwareVersion(), "00.00.00.00.00");
        EXPECT_EQ(chip.getIOFeatures(), Features { ChipIOFeatures::Read });
        EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::None);
    }
    {
        SCOPED_TRACE("short replies");
        HidRig rig(kTalvo, 0x10CB, version, "SERIAL");
        sim::HidDevice::Faults faults;
        faults.shortReplyBytes = 16;
        rig.device->hid()->setFaults(faults);
        NXP_HID_ChipEntryPoint chip(rig.open());
        EXPECT_EQ(chip.getFirmwareVersion(), "0A.01.00.02.1F");
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
        faults.shortReplyBytes = 6;
        rig.device->hid()->setFaults(faults);
        EXPECT_EQ(NXP_HID_ChipEntryPoint(rig.open()).getFirmwareVersion(), "00.00.00.00.00");
    }
    {
        SCOPED_TRACE("failed get");
        HidRig rig(kTalvo, 0x10CB, version, "SERIAL");
        sim::HidDevice::Faults faults;
        faults.failRequest = 2;
        rig.device->hid()->setFaults(faults);
        NXP_HID_ChipEntryPoint chip(rig.open());
        EXPECT_EQ(chip.getFirmwareVersion(), "00.00.00.00.00");
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "SERIAL");
    }
    {
        SCOPED_TRACE("no HID device");
        NXP_HID_ChipEntryPoint chip(std::shared_ptr<Talvo::IEntryPoint> {});
        EXPECT_EQ(chip.getIOFeatures(), Features { ChipIOFeatures::None });
        EXPECT_EQ(chip.getFirmwareVersion(), "00.00.00.00.00");
        EXPECT_EQ(chip.getChipVID(), 0);
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
    }
}

// A reply that comes too late ends the exchange; the session lock goes with it, not with the handle.
TEST(NXPHid, ALateReplyLeavesTheSessionLockFree)
{
    Talvo::ScopedClockFactor slow(kWindowClock);
    HidRig rig(kTalvo, 0x10CB, { 0x0A, 0x01, 0x00, 0x02, 0x1F }, "SERIAL");
    sim::HidDevice::Faults faults;
    faults.replyDelay = 800ms;
    rig.device->hid()->setFaults(faults);
    const auto handle = rig.open();
    ASSERT_NE(handle, nullptr);
    NXP_HID_ChipEntryPoint chip(handle);
    EXPECT_EQ(chip.getFirmwareVersion(), "00.00.00.00.00");
    FileBasedMutex other(kLockKey);
    EXPECT_TRUE(other.tryLock(20));
    other.unlock();
    EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
    EXPECT_TRUE(other.tryLock(20));
    // While another process holds it, no exchange starts.
    faults.replyDelay = 0ms;
    rig.device->hid()->setFaults(faults);
    EXPECT_EQ(NXP_HID_ChipEntryPoint(handle).getFirmwareVersion(), "00.00.00.00.00");
    other.unlock();
    EXPECT_EQ(NXP_HID_ChipEntryPoint(handle).getFirmwareVersion(), "0A.01.00.02.1F");
}
