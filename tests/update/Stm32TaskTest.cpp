// The STM32 task behind a SCSI bridge over the real driver, the kernel extension and a simulated STM32
// on the bridge's I2C bus: one bridge driver held for the run switches, writes and switches back.

#include "Clock.h"
#include "scsi/Reenumeration.h"
#include "support/PluggedStm32.h"
#include "TaskRecorder.h"
#include "UpdateTask_SCSItoSTM32ChipBridge.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::TaskResult;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

Bytes stm32Image()
{
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + 5);
    return image;
}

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
        const Bytes image = stm32Image();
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

// The bridge resets itself after the switch: its drive leaves and comes back as a new device, so the
// drive handle of the held driver is dead. The run must end in a failure, within its bounds.
TEST(SCSItoSTM32Task, ABridgeReenumeratingAfterTheSwitchFailsTheRun)
{
    struct Row {
        const char* name;
        Talvo::Clock::Duration backAfter;
        bool comesBack;
        Events events;
        ChipUpdateErrorType error;
    };
    const Row rows[] = {
        { "back within the switch's pause", std::chrono::milliseconds(300), true,
            { "status 1", "status 2", "status 3", "error 7", "result 2", "status 4" },
            ChipUpdateErrorType::WriteFirmwareFailed },
        { "back after the pause", std::chrono::seconds(2), true,
            { "status 1", "status 2", "status 3", "error 7", "result 2", "status 4" },
            ChipUpdateErrorType::WriteFirmwareFailed },
        { "never back", {}, false, { "status 1", "status 2", "result 2", "status 4" }, ChipUpdateErrorType::NoError },
    };
    // At twice real time the drive that comes back 2 s after it left is there with some two seconds of real
    // time left of the task's 5-second search, more than a loaded machine holds the returning thread back.
    Talvo::ScopedClockFactor fast(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluggedStm32 stm32(26);
        const Bytes image = stm32Image();
        stm32.micro->registerFirmware(image, "2.1.0");
        sim::Reenumeration<sim::ASMediaBridge> reset(
            stm32.plugged.drive(), std::chrono::milliseconds(50), row.backAfter, row.comesBack);
        stm32.link->onRestart([&stm32, &reset](sim::Stm32Micro::Running into) {
            stm32.micro->restart(into);
            if (into == sim::Stm32Micro::Running::Bootloader) {
                // The bridge leaves 50 ms after the switch and the task looks for it a second after: the clock
                // runs at real speed in between, so that a reset thread woken late on a loaded machine still
                // takes the drive away before the task looks.
                auto realSpeed = std::make_shared<Talvo::ScopedClockFactor>(1.0);
                reset.trigger([realSpeed]() mutable { realSpeed.reset(); });
            }
        });
        const DriveIdentity identity = PluggedStm32::identityFor(26);
        Talvo::UpdateTask_SCSItoSTM32ChipBridge task({ { identity.vendorId, identity.productId } }, memoryImage(image),
            ChipSubGroupType::STM32_ASMediaBridgeTamsel2);
        TaskRecorder recorder(task);
        ASSERT_TRUE(task.start());
        ASSERT_TRUE(recorder.waitFinished()) << "the run hangs";
        task.stop();
        reset.settle();
        EXPECT_EQ(recorder.events(), row.events);
        EXPECT_EQ(task.getResult(), TaskResult::UpdatingError);
        EXPECT_EQ(task.errorCode(), row.error);
        EXPECT_NE(stm32.micro->flash(image.size()), image);
    }
}
