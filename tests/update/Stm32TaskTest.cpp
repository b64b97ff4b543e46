// The STM32 task behind a SCSI bridge over the real driver, the kernel extension and a simulated STM32
// on the bridge's I2C bus: one bridge driver held for the run switches, writes and switches back.

#include "Clock.h"
#include "support/PluggedStm32.h"
#include "TaskRecorder.h"
#include "UpdateTask_SCSItoSTM32ChipBridge.h"

#include <gtest/gtest.h>

namespace {

using Talvo::ChipSubGroupType;
using Talvo::TaskResult;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

} // namespace

TEST(SCSItoSTM32Task, FlashesThroughTheHeldDriverOrFailsWithoutOne)
{
    struct Row {
        const char* name;
        int subGroup;
        Events events;
        TaskResult result;
        bool flashed;
    };
    const Row rows[] = {
        { "served", 26, { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" }, TaskResult::Success,
            true },
        { "sub-group of the DFU bridge", 16, { "status 1", "status 2", "result 2", "status 4" },
            TaskResult::UpdatingError, false },
    };
    Talvo::ScopedClockFactor fast(40);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluggedStm32 stm32(26);
        Bytes image(3000);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 31 + 5);
        stm32.micro->registerFirmware(image, "2.1.0");
        const DriveIdentity identity = PluggedStm32::identityFor(26);
        Talvo::UpdateTask_SCSItoSTM32ChipBridge task({ { identity.vendorId, identity.productId } }, memoryImage(image),
            static_cast<ChipSubGroupType>(row.subGroup));
        TaskRecorder recorder(task);
        ASSERT_TRUE(task.start());
        ASSERT_TRUE(recorder.waitFinished());
        task.stop();
        EXPECT_EQ(recorder.events(), row.events);
        EXPECT_EQ(task.getResult(), row.result);
        EXPECT_EQ(stm32.micro->flash(image.size()) == image, row.flashed);
        if (!row.flashed) {
            EXPECT_TRUE(stm32.tunnelLog().size() <= 2) << "no driver, so nothing was switched";
        }
    }
}
