// The application's road through the engine's front on a machine with a device of every family: a
// report, a task built from the reported chip as the update controller describes it, the flash, and the
// reports before and after the drive comes back.

#include "Clock.h"
#include "FileSystemRoot.h"
#include "MemoryUpdate.h"
#include "MixedMachine.h"
#include "TaskRecorder.h"
#include "UpdateManager.h"
#include "VendorIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using nlohmann::json;

const sim::ASMediaBridge::Version kNew { 0x21, 0x05, 0x11, 0x07, 0x08, 0xAF };

// The description the update controller writes for a reported chip: the package's variant with the
// chip's group and the image's place in memory.
std::string taskDescription(const json& chip, const std::vector<std::uint8_t>& image)
{
    json update = memoryUpdate(image);
    update["Bin"] = "tamsel.bin";
    const json task
        = { { "Group", chip["Device"]["Chip"] }, { "SubGroup", "ASMTamsel" }, { "FirmwareVersion", "210511.07.08.AF" },
              { "Config", json::array({ { { "VID", chip["Device"]["VID"] }, { "PID", chip["Device"]["PID"] } } }) },
              { "Update", update } };
    return task.dump();
}

TEST(ManagerRoad, ReportTaskFlashAndTheReportAfterTheReplug)
{
    // Slower than real time: every HID reply of the hub's STM32 comes within its 100 ms (a second of real time)
    // on a loaded machine too, where a sanitized thread of an exchange can wait a good part of a second for a core.
    Talvo::ScopedClockFactor slow(0.1);
    ScopedFileSystemRoot root { "manager-road" };
    sim::MixedMachine machine;

    Talvo::UpdateManager manager;
    const json before = json::parse(manager.fillJSON(nullptr));
    // The Tamsel drive also carries the STM32 behind its bridge (group 4): that chip must not change.
    const auto isTamselBridge = [](const json& chip) {
        return chip["Device"]["PID"] == "0x2021" && chip["Device"]["Chip"] == "ASMedia USB to SATA bridge";
    };
    const auto found = std::find_if(before.begin(), before.end(), isTamselBridge);
    ASSERT_NE(found, before.end()) << before.dump(4);
    const json tamsel = *found;
    ASSERT_EQ(tamsel["Device"]["FirmwareVersion"], "123456.01.02.03");
    const bool stm32Reported = std::any_of(before.begin(), before.end(), [](const json& chip) {
        return chip["Device"]["PID"] == "0x2021" && chip["Device"]["Chip"] == "SCSI to STM32 bridge"
            && chip["Device"]["FirmwareVersion"] == "1.0.0";
    });
    ASSERT_TRUE(stm32Reported) << before.dump(4);

    const auto image = sim::ASMediaBridge::makeFirmwareBinary(4096, kNew);
    const std::unique_ptr<Talvo::IUpdateTask> task(manager.makeNewUpdateTask(taskDescription(tamsel, image).c_str()));
    ASSERT_NE(task, nullptr);
    TaskRecorder recorder(*task);
    ASSERT_TRUE(task->start());
    // The device watch may ask for a report while a task flashes; the report must not disturb it.
    EXPECT_NO_THROW(json::parse(manager.fillJSON(nullptr)));
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(task->getStatus(), Talvo::TaskStatus::Finished);
    EXPECT_EQ(task->getResult(), Talvo::TaskResult::Success);

    // The bridge runs the new image only once it is powered up again.
    EXPECT_EQ(json::parse(manager.fillJSON(nullptr)), before);
    machine.tamselDrive().replug();
    json after = json::parse(manager.fillJSON(nullptr));
    ASSERT_EQ(after.size(), before.size());
    for (json& chip : after) {
        if (!isTamselBridge(chip))
            continue;
        EXPECT_EQ(chip["Device"]["FirmwareVersion"], "210511.07.08.AF");
        chip["Device"]["FirmwareVersion"] = "123456.01.02.03";
    }
    EXPECT_EQ(after, before) << "nothing but the flashed version changes";
}

} // namespace
