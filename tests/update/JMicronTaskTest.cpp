// The two JMicron drive tasks over the real drivers, the kernel extension and a simulated JMicron bridge
// (with an NVMe SSD behind it): which class builds a driver for which sub-group, and what each reports.

#include "TaskMachine.h"
#include "TaskRecorder.h"
#include "UpdateTask_JmicronChip.h"
#include "UpdateTask_JmicronToNVMEbridge.h"
#include "VendorIds.h"
#include "nvme/NvmeFirmwareImage.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::TaskResult;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

// The product id is used both to plug the simulated bridge and in each task's only configured
// identity, so the search finds the bridge whenever one is plugged.
constexpr std::uint16_t kPid = 0x10CD;

// A 48 KiB bridge firmware image followed by a 512-byte zero block. The check compares only as
// many bytes as the bridge holds, so a bridge that keeps just the 48 KiB firmware still counts as
// written.
Bytes bridgeImage()
{
    Bytes image = sim::JMicronBridge::makeFirmwareImage(48 * 1024, { 6, 2, 0, 0x1C });
    image.insert(image.end(), 512, 0x00); // the NVRAM block that follows the firmware
    return image;
}

// A 300 KiB NVMe image. The Ssd rows look for it in slot 2 of the simulated SSD behind the bridge.
Bytes ssdImage()
{
    return sim::makeNvmeImage(300 * 1024, "KWPDC105");
}

enum class Kind { Chip, Ssd };

// Both task kinds get the same config, so in each row the sub-group alone decides whether the task
// builds a driver.
std::unique_ptr<Talvo::IUpdateTask> makeTask(Kind kind, const nlohmann::json& update, ChipSubGroupType subGroup)
{
    const std::vector<Talvo::VidPidType> config { { Talvo::TalvoVendorId, kPid } };
    if (kind == Kind::Chip)
        return std::make_unique<Talvo::UpdateTask_JmicronChip>(config, update, subGroup);
    return std::make_unique<Talvo::UpdateTask_JmicronToNVMEbridge>(config, update, subGroup);
}

// One row per task kind and sub-group. The events are the recorder's strings in callback order,
// and written says whether the image must end up on the target.
struct Case {
    const char* name;
    Kind kind;
    ChipSubGroupType subGroup;
    bool plugged;
    Events events;
    TaskResult result;
    bool written;
};

const Events kUpdated { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" };
// Unlike kUpdated, the task reaches status 3 but reports result 100 with no error event.
const Events kNoDriver { "status 1", "status 2", "status 3", "result 100", "status 4" };

class JMicronTasks : public ::testing::TestWithParam<Case> { };

} // namespace

TEST_P(JMicronTasks, BuildTheirDriverOnlyForTheirSubGroups)
{
    const Case& c = GetParam();
    TaskMachine machine;
    auto ssd = std::make_shared<sim::NvmeTunnelBridge>();
    sim::JMicronBridge::Chip chip;
    // Matches the 48 KiB of bridgeImage, so a flashed chip holds the whole firmware part of the
    // image.
    chip.firmwareSize = 48 * 1024;
    auto bridge = std::make_shared<sim::JMicronBridge>(chip, ssd);
    if (c.plugged)
        machine.plugJMicron(bridge, Talvo::TalvoVendorId, kPid);
    const Bytes image = c.kind == Kind::Chip ? bridgeImage() : ssdImage();
    const auto task = makeTask(c.kind, memoryUpdate(image), c.subGroup);
    TaskRecorder recorder(*task);
    ASSERT_TRUE(task->start());
    ASSERT_TRUE(recorder.waitFinished());
    task->stop();
    EXPECT_EQ(recorder.events(), c.events);
    EXPECT_EQ(task->getResult(), c.result);
    EXPECT_EQ(task->errorCode(), ChipUpdateErrorType::NoError);
    // An empty target counts as not written, even though std::equal over zero bytes would succeed.
    const Bytes written = c.kind == Kind::Chip ? bridge->firmware() : ssd->slotImage(2);
    EXPECT_EQ(!written.empty() && std::equal(written.begin(), written.end(), image.begin()), c.written);
    // A chip task for the wrong sub-group must also leave the SSD behind the bridge alone.
    if (!c.written && c.kind == Kind::Chip) {
        EXPECT_TRUE(ssd->slotImage(2).empty());
    }
}

// Each row's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Paths, JMicronTasks,
    ::testing::Values(
        Case { "ChipFlashed", Kind::Chip, ChipSubGroupType::JMicronChip, true, kUpdated, TaskResult::Success, true },
        Case { "ChipTaskForTheSsdSubGroup", Kind::Chip, ChipSubGroupType::JMCXKSSD, true, kNoDriver,
            TaskResult::OtherError, false },
        Case { "SsdFlashed", Kind::Ssd, ChipSubGroupType::JMCXKSSD, true, kUpdated, TaskResult::Success, true },
        Case { "SsdTaskForTheChipSubGroup", Kind::Ssd, ChipSubGroupType::JMicronChip, true, kNoDriver,
            TaskResult::OtherError, false },
        Case { "NothingConnected", Kind::Ssd, ChipSubGroupType::JMCXKSSD, false,
            { "status 1", "status 2", "result 2", "status 4" }, TaskResult::UpdatingError, false }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
