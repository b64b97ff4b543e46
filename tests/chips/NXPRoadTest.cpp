// NXP updates over the whole road: a controller behind a bridge drive found by discovery, its version
// through the real kernel extension, the switch into its mass-storage bootloader, the image copied onto
// the bootloader's volume and checked, the eject, the switch back and the new version; and the same
// controller reached as a HID device.

#include "DeviceDiscovery.h"
#include "hid/HIDEnumerator.h"
#include "nxp/NxpHidDevice.h"
#include "NXP_FlashDrive_ChipEntryPoint.h"
#include "NXP_HID_ChipEntryPoint.h"
#include "SCSItoNXPChipBridgeEntryPoint.h"
#include "support/MemoryUpdate.h"
#include "support/NxpBridgeRig.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace std::chrono_literals;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::NXP_FlashDrive_ChipEntryPoint;
using Talvo::SCSItoNXPChipBridgeEntryPoint;
using Bytes = std::vector<std::uint8_t>;

namespace {

const sim::NxpVersion kOld { 0x0D, 0x01, 0x00, 0x00, 0x01 };
const sim::NxpVersion kNew { 0x0D, 0x02, 0x00, 0x01, 0x00 };

std::shared_ptr<Talvo::AbstractDriveEntryPoint> findBootloaderDrive()
{
    const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
        0x1FC9, 0x0017, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    return drives.size() == 1 ? drives.front() : nullptr;
}

// Polls for the bootloader drive with its volume mounted, as the update task does; null after a minute.
std::shared_ptr<Talvo::AbstractDriveEntryPoint> waitForBootloaderVolume()
{
    const auto deadline = Talvo::Clock::steadyNow() + 60s;
    while (Talvo::Clock::steadyNow() < deadline) {
        if (auto drive = findBootloaderDrive()) {
            if (NXP_FlashDrive_ChipEntryPoint(drive).hasFeature(ChipIOFeatures::Write))
                return drive;
        }
        Talvo::Clock::sleepFor(100ms);
    }
    return nullptr;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the image onto the bootloader's volume and checks the copy, as the update task does.
void copyAndCheck(const std::shared_ptr<Talvo::AbstractDriveEntryPoint>& drive, const Bytes& image)
{
    NXP_FlashDrive_ChipEntryPoint flash(drive);
    EXPECT_EQ(flash.getFirmwareVersion(), "0D.01.00.00.01");
    ASSERT_TRUE(flash.update(memoryUpdate(image)));
    EXPECT_TRUE(flash.validateFirmwareAfterCopy(memoryUpdate(image)));
}

} // namespace

TEST(NXPRoad, BridgeControllerUpdatedThroughItsBootloader)
{
    Talvo::ScopedClockFactor fast(5);
    // The controller restarts 2 s of real time after each switch: its bootloader drive is not there yet
    // when the switch returns, however long a busy machine holds the test back.
    NxpBridgeRig rig(kOld, NxpBridgeRig::configOf("NXPBRIDGE0001"), 10s);
    const Bytes image = sim::makeNxpImage(24 * 1024, kNew);
    {
        SCSItoNXPChipBridgeEntryPoint bridge(ChipSubGroupType::NXP_ASMediaBridgeQuib, rig.plugged.discover());
        EXPECT_EQ(bridge.getFirmwareVersion(), "0D.01.00.00.01");
        EXPECT_EQ(bridge.fillJSON()["Device"]["USBBridgeSerial"], "NXPBRIDGE0001");
        ASSERT_TRUE(bridge.switchToUpdateMode());
    }
    EXPECT_EQ(findBootloaderDrive(), nullptr) << "the controller restarts after a delay";
    const auto drive = waitForBootloaderVolume();
    ASSERT_NE(drive, nullptr);
    // The bridge stays on the bus next to the bootloader.
    EXPECT_NE(rig.plugged.discover(), nullptr);
    copyAndCheck(drive, image);
    EXPECT_EQ(readFile(rig.controller->volumeFolder() + "/firmware.bin"), image);
    EXPECT_TRUE(drive->safeEject());
    {
        SCSItoNXPChipBridgeEntryPoint bridge(ChipSubGroupType::NXP_ASMediaBridgeQuib, rig.plugged.discover());
        EXPECT_TRUE(bridge.switchToNormalMode());
    }
    rig.controller->waitIdle();
    EXPECT_EQ(findBootloaderDrive(), nullptr);
    SCSItoNXPChipBridgeEntryPoint bridge(ChipSubGroupType::NXP_ASMediaBridgeQuib, rig.plugged.discover());
    EXPECT_EQ(bridge.getFirmwareVersion(), "0D.02.00.01.00");
    EXPECT_EQ(rig.controller->firmware(), image);
}

TEST(NXPRoad, HidControllerComesBackWithTheNewVersion)
{
    // On the real clock: the controller's answers come within their 500 ms on a loaded machine too.
    ScopedFileSystemRoot root("nxphidroad");
    sim::Machine machine;
    auto controller = std::make_shared<sim::NxpController>(machine, sim::makeNxpImage(4096, kOld), "CHIP01");
    sim::HidDeviceConfig config;
    config.productId = 0x10EA;
    config.serial = "NXPHID-ROAD";
    sim::NxpHidDevice device(machine, config, controller);
    const auto openHid = [] {
        const auto infos = Talvo::HIDEnumerator::enumerate(0x2E7A, 0x10EA);
        std::shared_ptr<Talvo::HIDEntryPoint> handle;
        if (infos.size() == 1) {
            handle = std::make_shared<Talvo::HIDEntryPoint>(
                infos[0].path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
            if (!handle->open(false))
                handle.reset();
        }
        return handle;
    };
    EXPECT_EQ(Talvo::NXP_HID_ChipEntryPoint(openHid()).getFirmwareVersion(), "0D.01.00.00.01");

    device.pressUpdateButton(500ms);
    EXPECT_EQ(openHid(), nullptr);
    const auto drive = waitForBootloaderVolume();
    ASSERT_NE(drive, nullptr);
    const Bytes image = sim::makeNxpImage(10000, kNew);
    copyAndCheck(drive, image);
    EXPECT_TRUE(drive->safeEject());
    controller->waitIdle();
    EXPECT_EQ(findBootloaderDrive(), nullptr);
    Talvo::NXP_HID_ChipEntryPoint chip(openHid());
    EXPECT_EQ(chip.getFirmwareVersion(), "0D.02.00.01.00");
    EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::NXP_ASMediaBridgeQuib);
}
