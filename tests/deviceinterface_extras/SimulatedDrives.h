#pragma once

// A simulated machine whose drives run the real kernel extension on a simulated SCSI disk, the library's
// log lines caught for the test, and the platform's records checked for leaks when a test ends.

#include "LeakBaseline.h"
#include "Machine.h"

#include <disks/DiskArbitration.h>
#include <host/Authorization.h>
#include <host/SystemLog.h>
#include <QzLogger.h>
#include <scsi/KernelDrives.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The library's log hook, process-wide like the logger itself.
class CaughtLog {
public:
    static void hook(Qz_LOG_LEVEL level, char const* text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(std::to_string(level) + ":" + text);
    }
    static std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> out;
        out.swap(lines());
        return out;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
};

class SimulatedDrives : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_baseline = std::make_unique<LeakBaseline>();
        QzLogger::Qz_setLogger(&CaughtLog::hook);
        CaughtLog::take();
        platform::host::clearSystemLog();
        platform::host::resetAuthorizationRecords();
        machine = std::make_unique<sim::Machine>();
        kernelDrives = std::make_unique<sim::KernelDrives>(*machine);
    }

    void TearDown() override
    {
        // An unmount returns once its completion has run; the work around it may still hold its session
        // and disk objects for a moment on the shared queue.
        platform::disks::DispatchQueue::globalHighPriority().drain();
        drives.clear();
        kernelDrives.reset();
        machine.reset();
        QzLogger::Qz_setLogger(&defaultLogger);
        EXPECT_EQ(platform::disks::arbitration::Session::liveCount(), 0u) << "disk arbitration session leaked";
        EXPECT_EQ(platform::disks::arbitration::Disk::liveCount(), 0u) << "disk object leaked";
        m_baseline->expectUnchanged();
    }

    std::shared_ptr<sim::PlainDrive> plug(
        std::vector<sim::SliceSpec> slices = {}, const std::string& serial = "MIR0001")
    {
        sim::DriveSpec spec;
        spec.vendorId = 0x152D;
        spec.productId = 0x0583;
        spec.serial = serial;
        spec.productName = "NVMe Bridge";
        spec.size = 64ull << 30;
        spec.slices = std::move(slices);
        drives.push_back(machine->plugDrive(spec));
        return drives.back();
    }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::KernelDrives> kernelDrives;
    std::vector<std::shared_ptr<sim::PlainDrive>> drives;

private:
    std::unique_ptr<LeakBaseline> m_baseline;
};
