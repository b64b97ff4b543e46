// The three tasks that flash an STM32 over USB DFU, each over its real driver and a simulated device:
// an STM32 behind a drive's bridge restarted into its DFU bootloader, an STM32 behind a HID hub (with
// the hub-control fallback), and a device found in DFU mode already. A row runs one whole task and
// checks its callbacks, result, error code and text, what was flashed and which devices were touched.

#include "FirmwareFiller.h"
#include "MemoryUpdate.h"
#include "TaskMachine.h"
#include "TaskRecorder.h"
#include "UpdateTask_DFUChipBridge.h"
#include "UpdateTask_HIDdfuChipBridge.h"
#include "UpdateTask_STM32dfuChipBridge.h"
#include "VendorIds.h"
#include "WatchedRun.h"

#include "dfu/DFUEnumerator.h"
#include "hid/HIDEnumerator.h"
#include "hid/HIDFeatureReportProvider.h"
#include "stm32/Stm32HidHub.h"
#include "support/PluggedStm32.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::TaskResult;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;
using Faults = std::function<void(sim::Stm32DfuSwitch::Settings&)>;

const Events kFlashed { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" };
const Events kNoDriver { "status 1", "status 2", "result 2", "status 4" };
const Events kInputError { "status 1", "status 2", "status 3", "error 2", "result 1", "status 4" };
const Events kNoDfuDevice { "status 1", "status 2", "status 3", "error 4", "result 2", "status 4" };
const Events kWriteFailed { "status 1", "status 2", "status 3", "error 7", "result 2", "status 4" };

constexpr std::uint16_t kHidPid = 0x201D;
constexpr std::uint16_t kAbsentPid = 0x2FFF;

constexpr int kBlocks = 20;

// An image of kBlocks DFU blocks, each unlike the others.
Bytes dfuImage()
{
    return sim::distinctFiller(kBlocks * 2048 - 100, 11);
}

sim::Stm32DfuSwitch::Settings dfuSettings(const Faults& faults)
{
    sim::Stm32DfuSwitch::Settings settings;
    settings.dfu.flashSize = 256 * 1024;
    // Well inside the driver's one-second pause after the switch, also on a loaded machine under a
    // sanitizer.
    settings.appearAfter = std::chrono::milliseconds(100);
    if (faults)
        faults(settings);
    return settings;
}

} // namespace

// The STM32 DFU bridge task: the held driver restarts the STM32 through the drive's bridge, the update
// looks for it in DFU mode, the finish restarts it into the application.
TEST(STM32dfuBridgeTask, RowsOfTheClass)
{
    struct Row {
        const char* name;
        int subGroup;
        bool listed; // the configuration names the drive
        Faults faults;
        bool withImage;
        Events events;
        TaskResult result;
        ChipUpdateErrorType error;
        const char* text;
        bool flashed;
        bool driver; // a driver was built: switched to update mode and back
    };
    const Row rows[] = {
        { "sub-group 27", 27, true, {}, true, kFlashed, TaskResult::Success, ChipUpdateErrorType::NoError, "", true,
            true },
        { "sub-group 16", 16, true, {}, true, kFlashed, TaskResult::Success, ChipUpdateErrorType::NoError, "", true,
            true },
        { "sub-group of the SCSI bridge", 15, true, {}, true, kNoDriver, TaskResult::UpdatingError,
            ChipUpdateErrorType::NoError, "", false, false },
        { "nothing connected", 27, false, {}, true, kNoDriver, TaskResult::UpdatingError, ChipUpdateErrorType::NoError,
            "", false, false },
        { "input-data error", 27, true, {}, false, kInputError, TaskResult::InputDataError,
            ChipUpdateErrorType::JsonInvalidOrEmpty, "JSON invalid or empty", false, true },
        { "no DFU device", 27, true, [](auto& s) { s.appears = false; }, true, kNoDfuDevice, TaskResult::UpdatingError,
            ChipUpdateErrorType::TargetDriveNotAccessible, "Target drive is not access.", false, true },
        { "error status mid-download", 27, true, [](auto& s) { s.faults.errorAfterBlock = 3; }, true, kWriteFailed,
            TaskResult::UpdatingError, ChipUpdateErrorType::WriteFirmwareFailed, "Write firmware failed", false, true },
    };
    const Bytes image = dfuImage();
    // The DFU device's appearance keeps its order with the driver's one-second pause: at half real speed the
    // pause outlasts the appearance by nearly two seconds of real time, more than a loaded machine holds the
    // appearing thread back.
    Talvo::ScopedClockFactor slow(0.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluggedStm32 stm32(27);
        sim::Stm32DfuSwitch dfu(stm32.plugged.machine().peripherals(), stm32.micro, dfuSettings(row.faults));
        stm32.link->onRestart([&dfu](sim::Stm32Micro::Running into) { dfu.restart(into); });
        stm32.micro->registerFirmware(image, "3.0.1");
        const DriveIdentity identity = PluggedStm32::identityFor(27);
        Talvo::UpdateTask_STM32dfuChipBridge task(
            { { identity.vendorId, row.listed ? identity.productId : kAbsentPid } },
            row.withImage ? memoryUpdate(image) : nlohmann::json::object(),
            static_cast<ChipSubGroupType>(row.subGroup));

        const WatchedRun run = runWatched(
            task, [&dfu] { return dataBlocksOf(dfu.dfuDevice()); }, kBlocks);
        dfu.settle();
        EXPECT_EQ(run.events, row.events);
        EXPECT_TRUE(run.progressRight);
        EXPECT_TRUE(run.sawDownload || !row.flashed) << "no progress sample while the blocks went down";
        EXPECT_EQ(task.getResult(), row.result);
        EXPECT_EQ(task.errorCode(), row.error);
        EXPECT_EQ(task.errorDescription(), row.text);
        EXPECT_EQ(stm32.micro->flash(image.size()) == image, row.flashed);
        std::vector<int> switches;
        for (const sim::ScsiCommand& command : stm32.tunnelLog())
            if (command.cdb[0] == 0xD0)
                switches.push_back(command.cdb[1]);
        const std::vector<int> expected = row.driver ? std::vector<int> { 1, 2 } : std::vector<int> {};
        EXPECT_EQ(switches, expected);
        if (!row.driver) {
            EXPECT_TRUE(stm32.tunnelLog().empty()) << "no driver: the STM32 is not touched";
        }
        EXPECT_EQ(stm32.micro->running(), sim::Stm32Micro::Running::Application);
        EXPECT_EQ(dfu.dfuDevice(), nullptr);
    }
}

// The HID DFU bridge task: the STM32's HID device of the configuration list, or the hub-control device
// when none of the list opens; the hub restarts the STM32 into DFU mode and back.
TEST(HIDdfuBridgeTask, RowsOfTheClass)
{
    struct Row {
        const char* name;
        int subGroup;
        std::uint16_t listedPid; // kHidPid: the STM32's own HID device
        bool hub; // the hub-control device is connected
        bool seized; // another program holds the STM32's HID device seized
        Events events;
        TaskResult result;
        bool queried; // the driver talked to the STM32's HID device (a driver built on the hub does not)
        int hubReports; // switch and switch back
    };
    const Row rows[] = {
        { "own device", 31, kHidPid, true, false, kFlashed, TaskResult::Success, true, 2 },
        { "own device of sub-group 36", 36, kHidPid, true, false, kFlashed, TaskResult::Success, false, 2 },
        { "hub-control fallback", 31, kAbsentPid, true, false, kFlashed, TaskResult::Success, false, 2 },
        { "sub-group not served, own device", 34, kHidPid, true, false, kNoDriver, TaskResult::UpdatingError, false,
            0 },
        { "sub-group not served, fallback to 36", 34, kAbsentPid, true, false, kFlashed, TaskResult::Success, false,
            2 },
        { "nothing and no hub", 31, kAbsentPid, false, false, kNoDriver, TaskResult::UpdatingError, false, 0 },
        { "own device cannot be opened", 31, kHidPid, true, true, kFlashed, TaskResult::Success, false, 2 },
        { "own device cannot be opened, no hub", 31, kHidPid, false, true, kNoDriver, TaskResult::UpdatingError, false,
            0 },
    };
    const Bytes image = dfuImage();
    // As for the SCSI bridge: at half real speed the driver's one-second pause after the switch outlasts the
    // DFU device's appearance by nearly two seconds of real time, and each HID reply's 100 ms last 200 ms.
    Talvo::ScopedClockFactor slow(0.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TaskMachine machine;
        sim::Stm32Micro::Settings settings = PluggedStm32::settingsFor(25);
        settings.restartTime = std::chrono::milliseconds(100);
        const auto micro = std::make_shared<sim::Stm32Micro>(settings);
        micro->registerFirmware(image, "5.0.1");
        sim::HidDeviceConfig config;
        config.vendorId = Talvo::MirraneVendorId;
        config.productId = kHidPid;
        config.serial = "HIDSTM1";
        sim::Stm32HidHub hub(machine.machine().peripherals(), micro, config, dfuSettings({}), row.hub);
        const auto own = hub.stm32();
        std::unique_ptr<Talvo::HIDFeatureReportProvider> seized;
        if (row.seized) {
            const auto infos = Talvo::HIDEnumerator::enumerate(Talvo::MirraneVendorId, kHidPid);
            ASSERT_EQ(infos.size(), 1u);
            seized = std::make_unique<Talvo::HIDFeatureReportProvider>(
                infos.front().path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(0));
            ASSERT_TRUE(seized->start());
        }
        {
            Talvo::UpdateTask_HIDdfuChipBridge task({ { Talvo::MirraneVendorId, row.listedPid } }, memoryUpdate(image),
                static_cast<ChipSubGroupType>(row.subGroup));
            const WatchedRun run = runWatched(
                task, [&hub] { return dataBlocksOf(hub.dfuSwitch().dfuDevice()); }, kBlocks);
            hub.dfuSwitch().settle();
            const bool flashed = row.result == TaskResult::Success;
            EXPECT_EQ(run.events, row.events);
            EXPECT_TRUE(run.progressRight);
            EXPECT_TRUE(run.sawDownload || !flashed);
            EXPECT_EQ(task.getResult(), row.result);
            EXPECT_EQ(micro->flash(image.size()) == image, flashed);
            EXPECT_EQ(!own->log().empty(), row.queried);
            if (row.hub) {
                const auto sent = hub.hub()->log();
                ASSERT_EQ(sent.size(), static_cast<std::size_t>(row.hubReports));
                if (row.hubReports == 2) {
                    EXPECT_EQ(sent[0].bytes[4], 0x01);
                    EXPECT_EQ(sent[1].bytes[4], 0x02);
                }
            }
            EXPECT_EQ(micro->running(), sim::Stm32Micro::Running::Application);
        }
        if (seized)
            seized->stop();
    }
}

// The task for a device found in DFU mode: the device step builds the driver on the first device of the
// configuration list, for sub-groups 34 and 35 only.
TEST(DFUChipBridgeTask, RowsOfTheClass)
{
    struct Row {
        const char* name;
        int subGroup;
        int devices; // plugged, of the configuration list
        bool withImage;
        int errorAfterBlock;
        Events events;
        TaskResult result;
        ChipUpdateErrorType error;
        const char* text;
        bool flashed;
        bool touched; // the first device got DFU requests
    };
    const Row rows[] = {
        { "sub-group 35", 35, 1, true, 0, kFlashed, TaskResult::Success, ChipUpdateErrorType::NoError, "", true, true },
        { "sub-group 34", 34, 1, true, 0, kFlashed, TaskResult::Success, ChipUpdateErrorType::NoError, "", true, true },
        { "sub-group not served", 31, 1, true, 0, kNoDriver, TaskResult::UpdatingError, ChipUpdateErrorType::NoError,
            "", false, false },
        { "nothing connected", 35, 0, true, 0, kNoDriver, TaskResult::UpdatingError, ChipUpdateErrorType::NoError, "",
            false, false },
        { "input-data error", 35, 1, false, 0, kInputError, TaskResult::InputDataError,
            ChipUpdateErrorType::JsonInvalidOrEmpty, "JSON invalid or empty", false, false },
        { "error status mid-download", 35, 1, true, 3, kWriteFailed, TaskResult::UpdatingError,
            ChipUpdateErrorType::WriteFirmwareFailed, "Write firmware failed", false, true },
        { "two devices", 35, 2, true, 0, kFlashed, TaskResult::Success, ChipUpdateErrorType::NoError, "", true, true },
    };
    const Bytes image = dfuImage();
    Talvo::ScopedClockFactor fast(10);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TaskMachine machine;
        std::vector<std::shared_ptr<sim::Stm32DfuDevice>> devices;
        for (int i = 0; i < row.devices; ++i) {
            sim::Stm32DfuConfig config;
            config.vendorId = Talvo::TalvoVendorId;
            config.productId = 0x1102;
            config.serial = "DFU000" + std::to_string(i);
            config.flashSize = 256 * 1024;
            sim::Stm32DfuFaults faults;
            faults.errorAfterBlock = row.errorAfterBlock;
            devices.push_back(machine.machine().peripherals().plugDfu(config, faults));
        }
        {
            // The device the engine lists first is the one the task must flash.
            const auto found = Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102);
            ASSERT_EQ(found.size(), devices.size());
            if (devices.size() == 2 && found.front()->getSerial() != "DFU0000")
                std::swap(devices[0], devices[1]);
        }
        Talvo::UpdateTask_DFUChipBridge task({ { Talvo::TalvoVendorId, 0x1102 } },
            row.withImage ? memoryUpdate(image) : nlohmann::json::object(),
            static_cast<ChipSubGroupType>(row.subGroup));
        const auto first = devices.empty() ? nullptr : devices.front();
        const WatchedRun run = runWatched(
            task, [&first] { return dataBlocksOf(first); }, kBlocks);
        EXPECT_EQ(run.events, row.events);
        EXPECT_TRUE(run.progressRight);
        EXPECT_TRUE(run.sawDownload || !row.flashed);
        EXPECT_EQ(task.getResult(), row.result);
        EXPECT_EQ(task.errorCode(), row.error);
        EXPECT_EQ(task.errorDescription(), row.text);
        if (first) {
            EXPECT_EQ(first->readFlash(0x08020800, static_cast<std::uint32_t>(image.size())) == image, row.flashed);
            EXPECT_EQ(!first->requests().empty(), row.touched);
        }
        if (devices.size() == 2) {
            EXPECT_TRUE(devices[1]->requests().empty()) << "the second device must not be touched";
        }
        for (const auto& device : devices)
            machine.machine().peripherals().unplug(device);
    }
}
