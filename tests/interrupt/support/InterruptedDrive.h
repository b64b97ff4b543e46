#pragma once

#include "Interruption.h"

#include "FileSystemRoot.h"
#include "PluggedBridge.h"

#include "Clock.h"
#include "Machine.h"
#include "scsi/BridgeDrive.h"
#include "scsi/KernelDrives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A drive behind a bridge chip on a simulated machine whose disks run the kernel extension, with the
// chip's commands passing an InterruptingBridge. A reconnect replugs the drive with the chip alone in
// place, as pulling and plugging the cable does: nothing interrupts the update after it.
template <class Bridge> class InterruptedDrive {
public:
    InterruptedDrive(std::shared_ptr<Bridge> bridge, const sim::DriveSpec& spec, std::optional<Interruption> at)
        : m_kernelDrives(m_machine)
        , m_drive(m_machine, m_kernelDrives, bridge, spec)
        , m_interrupter(std::make_shared<InterruptingBridge>(bridge, at, [this] { m_drive.unplug(); }))
    {
        m_drive.disk()->setBridge(m_interrupter);
    }

    int commands() const { return m_interrupter->commands(); }
    void reconnect() { m_drive.replug(); }
    sim::Machine& machine() { return m_machine; }

private:
    RoadChecks m_checks; // first: checks once everything else is gone
    RigFileSystemRoot m_root { "interrupt" };
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    sim::BridgeDrive<Bridge> m_drive;
    std::shared_ptr<InterruptingBridge> m_interrupter;
};

// A family whose chip sits behind a drive: how to make its chip and its update task, whether the chip
// holds the whole image so that its next start runs it, how long a run may last on the clock, and how
// fast the clock runs and over how many command positions the cuts spread (a family whose runs mostly
// wait gets a faster clock and fewer positions).
template <class Bridge> struct DriveFamily {
    std::function<std::shared_ptr<Bridge>()> makeBridge;
    sim::DriveSpec spec;
    std::function<std::unique_ptr<Talvo::IUpdateTask>()> makeTask;
    std::function<bool(const Bridge&)> holdsImage;
    std::chrono::seconds bound;
    double clockFactor = 50;
    int positions = 150;
};

// Runs the family's update cut at every command of a clean run: success only over a chip holding the whole
// image, every run within the bound, and the next update over the reconnected drive succeeds.
template <class Bridge> void interruptEveryCommand(const DriveFamily<Bridge>& family)
{
    const Talvo::ScopedClockFactor fast(family.clockFactor);
    int count = 0;
    {
        const auto bridge = family.makeBridge();
        InterruptedDrive<Bridge> rig(bridge, family.spec, std::nullopt);
        const auto task = family.makeTask();
        const TaskRun run = runToEnd(*task);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.result, Talvo::TaskResult::Success);
        ASSERT_TRUE(family.holdsImage(*bridge));
        count = rig.commands();
    }
    ASSERT_GT(count, 0);
    for (const Interruption& at : interruptionsOf(count, family.positions)) {
        SCOPED_TRACE(describe(at));
        const auto bridge = family.makeBridge();
        InterruptedDrive<Bridge> rig(bridge, family.spec, at);
        {
            const auto task = family.makeTask();
            const TaskRun run = runToEnd(*task);
            ASSERT_TRUE(run.finished);
            EXPECT_LE(run.took, family.bound);
            if (run.result == Talvo::TaskResult::Success) {
                EXPECT_TRUE(family.holdsImage(*bridge)) << "success reported without the whole image";
            }
        }
        rig.reconnect();
        const auto task = family.makeTask();
        const TaskRun again = runToEnd(*task);
        ASSERT_TRUE(again.finished);
        EXPECT_EQ(again.result, Talvo::TaskResult::Success);
        EXPECT_TRUE(family.holdsImage(*bridge));
    }
}
