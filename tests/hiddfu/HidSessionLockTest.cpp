/*
 * Checks that a HID handle's session lock and a drive's SCSI session lock are one file-based mutex
 * named by the device serial, so whichever holds it shuts the other out. The fixture points the
 * host file-system root at a fresh directory under QUENLOW_TEST_TMP, or /tmp when that is unset,
 * and TearDown sets the root back to empty. The tests also cover a repeated lock while held, a
 * surplus unlock, release when the handle is destroyed, and refusal for a device with an empty
 * serial or one never opened.
 */
#include "DeviceDiscovery.h"
#include "FileBasedMutex.h"
#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "HidConfigs.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "SCSICmdLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class HidSessionLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        root = std::string(tmp ? tmp : "/tmp") + "/hidlockroot";
        // Clears lock files from an earlier run, so the first attempt finds the lock free.
        fs::remove_all(root);
        ASSERT_TRUE(platform::host::setFileSystemRoot(root));
    }
    void TearDown() override { platform::host::setFileSystemRoot(""); }

    std::shared_ptr<Talvo::HIDEntryPoint> openHid(uint16_t pid)
    {
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void; a miss returns null instead, which the caller's ASSERT_TRUE stops on.
        const auto infos = Talvo::HIDEnumerator::enumerate(0x2E7A, pid);
        EXPECT_EQ(infos.size(), 1u);
        if (infos.empty())
            return nullptr;
        auto h = std::make_shared<Talvo::HIDEntryPoint>(
            infos[0].path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        EXPECT_TRUE(h->open(false));
        return h;
    }

    std::string root;
};

} // namespace

TEST_F(HidSessionLock, HidDeviceAndDriveWithEqualSerialsShareOneLock)
{
    sim::Machine machine;
    sim::DriveSpec spec;
    spec.vendorId = 0x2E7A;
    spec.productId = 0x1200;
    spec.serial = "SHARED-7";
    spec.size = 1000000000;
    machine.plugDrive(spec);
    machine.peripherals().plugHid(hidConfig(0x2E7A, 0x0400, "SHARED-7"));
    const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
        0x2E7A, 0x1200, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    ASSERT_EQ(drives.size(), 1u);
    auto hid = openHid(0x0400);
    ASSERT_TRUE(hid);

    // The drive takes the lock first, so the HID attempt with the same serial must time out after
    // 50 ms.
    auto driveLock = Talvo::SCSICmdLock::getSessionLock(drives[0], 1000ms);
    ASSERT_NE(driveLock, nullptr);
    EXPECT_FALSE(hid->lockSession(50));
    driveLock.reset();
    ASSERT_TRUE(hid->lockSession(50));
    EXPECT_EQ(Talvo::SCSICmdLock::getSessionLock(drives[0], 50ms), nullptr);
    // One lock file for both, named by the serial.
    EXPECT_TRUE(fs::exists(FileBasedMutex::lockFilePath("SHARED-7")));

    // Held already: true at once, no second lock (a second one would wait for the first).
    EXPECT_TRUE(hid->lockSession(0));
    // The first unlock releases the single held lock; the second finds nothing held and still
    // reports true, and the drive can then lock again.
    EXPECT_TRUE(hid->unlockSession());
    EXPECT_TRUE(hid->unlockSession());
    EXPECT_NE(Talvo::SCSICmdLock::getSessionLock(drives[0], 50ms), nullptr);

    // Destroying the handle releases a held lock.
    ASSERT_TRUE(hid->lockSession(50));
    // The handle goes away while holding the lock, and its destruction must free the file for the
    // drive.
    hid.reset();
    EXPECT_NE(Talvo::SCSICmdLock::getSessionLock(drives[0], 50ms), nullptr);
}

TEST_F(HidSessionLock, DeviceWithoutSerialOrNotOpenGetsNoLock)
{
    sim::Machine machine;
    // An empty serial gives no name for a lock file, so lockSession refuses.
    machine.peripherals().plugHid(hidConfig(0x2E7A, 0x0401, ""));
    auto hid = openHid(0x0401);
    ASSERT_TRUE(hid);
    EXPECT_FALSE(hid->lockSession(50));

    machine.peripherals().plugHid(hidConfig(0x2E7A, 0x0402, "CLOSED"));
    const auto infos = Talvo::HIDEnumerator::enumerate(0x2E7A, 0x0402);
    ASSERT_EQ(infos.size(), 1u);
    // Built but never started, this provider holds no open device and so gets no lock.
    Talvo::HIDFeatureReportProvider closed(
        infos[0].path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    EXPECT_FALSE(closed.lockSession(50));
}
