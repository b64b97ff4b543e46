// The STM32 DFU drivers over the whole road: an STM32 behind a drive's bridge restarted into its USB
// DFU bootloader, an STM32 behind a HID hub, and a device found in DFU mode; each flashed byte-exact
// and, where it has an application, read back by a new driver.
#include "DfuChipEntryPoint.h"
#include "HIDdfuChipBridgeEntryPoint.h"
#include "STM32dfuChipBridgeEntryPoint.h"

#include "Clock.h"
#include "dfu/DFUEnumerator.h"
#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "stm32/Stm32HidHub.h"
#include "support/PluggedStm32.h"
#include "support/Stm32Dfu.h"
#include "VendorIds.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using Talvo::ChipSubGroupType;

namespace {

// Flash of 256 * 1024 = 262144 bytes for the simulated bootloader, room for the 5000- and
// 70000-byte images the tests write at 0x08000000.
sim::Stm32DfuSwitch::Settings dfuSettings()
{
    sim::Stm32DfuSwitch::Settings settings;
    settings.dfu.flashSize = 256 * 1024;
    return settings;
}

// Returns an opened handle only when enumeration finds exactly one HID device with the two IDs and
// it opens; otherwise null, which the driver then receives as its entry point.
std::shared_ptr<Talvo::HIDEntryPoint> openedHid(std::uint16_t vendorId, std::uint16_t productId)
{
    const auto infos = Talvo::HIDEnumerator::enumerate(vendorId, productId);
    if (infos.size() != 1)
        return nullptr;
    auto hid = std::make_shared<Talvo::HIDEntryPoint>(
        infos.front().path, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    return hid->open(false) ? hid : nullptr;
}

} // namespace

TEST(STM32DfuRoadTest, BridgedStm32IsFlashedOverDfuAndReportsTheNewVersion)
{
    // By the rule in the next test's comment, a factor of 10 runs the engine's clock ten times
    // faster, so the restarts and waits below pass quickly.
    Talvo::ScopedClockFactor fast(10);
    PluggedStm32 stm32(27);
    sim::Stm32DfuSwitch dfu(stm32.plugged.machine().peripherals(), stm32.micro, dfuSettings());
    // Each restart the bridge's link reports is handed on to the DFU switch, so the restart that
    // switchToUpdateMode asks for reaches the switch that dfuDevice() is then checked on.
    stm32.link->onRestart([&dfu](sim::Stm32Micro::Running into) { dfu.restart(into); });
    const Bytes image = patternImage(5000, 3);
    // The version is tied to these exact bytes: the chip reports 1.0.0 before they are in flash,
    // and 1.4.2 only after the flash, at the end.
    stm32.micro->registerFirmware(image, "1.4.2");
    {
        // Built with the DFU subgroup, yet it reports plain ASMQuorrin, the subgroup the second
        // driver below is built with. The block ends this driver before the read-back one is made.
        Talvo::STM32dfuChipBridgeEntryPoint chip(ChipSubGroupType::STM32dfuASMQuorrin, stm32.plugged.discover());
        EXPECT_EQ(chip.getFirmwareVersion(), "1.0.0");
        EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::ASMQuorrin);
        EXPECT_EQ(chip.fillSpecificJSON()["SCSI_to_STM32_HardwareType"], "0x0A");
        ASSERT_TRUE(chip.switchToUpdateMode());
        // Waits until the switch has finished the restart into the bootloader, so dfuDevice()
        // returns the device the update talks to.
        dfu.settle();
        const auto device = dfu.dfuDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(chip.update(memoryImage(image)));
        // Byte-exact check of the flash from 0x08000000 over all 5000 bytes of the image.
        EXPECT_EQ(device->readFlash(0x08000000, static_cast<std::uint32_t>(image.size())), image);
        // The download's leave took the bootloader off the bus before the switch back.
        dfu.settle();
        EXPECT_EQ(dfu.dfuDevice(), nullptr);
        EXPECT_TRUE(dfu.leftOnItsLeave());
        // The first command recorded is the single byte 0x41; the second is 0x21 followed by
        // 0x08000000 in little-endian order (00 00 00 08), the flash start the image was read back
        // from.
        const auto commands = dfuSeCommands(*device);
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0], Bytes { 0x41 });
        EXPECT_EQ(commands[1], (Bytes { 0x21, 0x00, 0x00, 0x00, 0x08 }));
        ASSERT_TRUE(chip.switchToNormalMode());
    }
    // Gives the STM32 time on the engine's clock to come back in its application before a new
    // driver asks it for the version.
    Talvo::Clock::sleepFor(std::chrono::milliseconds(300));
    Talvo::STM32dfuChipBridgeEntryPoint chip(ChipSubGroupType::ASMQuorrin, stm32.plugged.discover());
    EXPECT_EQ(chip.getFirmwareVersion(), "1.4.2");
}

TEST(STM32DfuRoadTest, HidStm32IsSwitchedByTheHubFlashedAndReadBack)
{
    // Ten times slower than real time: each HID reply's window of 100 ms lasts a second, which a busy machine
    // under the sanitizers does not take to pass a reply between threads.
    Talvo::ScopedClockFactor slow(0.1);
    // Keeps the drives' session-lock files out of the real /tmp unless the test already put a root
    // in place.
    RigFileSystemRoot root { "hidstm32" };
    sim::Machine machine;
    sim::Stm32Micro::Settings settings = PluggedStm32::settingsFor(25);
    // A restart that takes 100 ms, which the waits below (the settles and the 200 ms sleep) have
    // to cover.
    settings.restartTime = std::chrono::milliseconds(100);
    const auto micro = std::make_shared<sim::Stm32Micro>(settings);
    sim::HidDeviceConfig config;
    config.vendorId = Talvo::MirraneVendorId;
    config.productId = 0x201D;
    config.serial = "HIDSTM1";
    sim::Stm32HidHub hub(machine.peripherals(), micro, config, dfuSettings());
    const Bytes image = patternImage(70000, 9);
    micro->registerFirmware(image, "5.0.1");
    {
        Talvo::HIDdfuChipBridgeEntryPoint chip(
            ChipSubGroupType::HIDdfu_ASMTrulow, openedHid(Talvo::MirraneVendorId, 0x201D));
        EXPECT_EQ(chip.getFirmwareVersion(), "1.0.0");
        EXPECT_EQ(chip.fillSpecificJSON()["HID_to_STM32_HardwareType"], "0x0A");
        EXPECT_EQ(chip.getChipVID(), Talvo::MirraneVendorId);
        ASSERT_TRUE(chip.switchToUpdateMode());
        // The hub logs what the driver sent: exactly one report, the six given bytes padded with
        // zeros to 192 bytes.
        const auto sent = hub.hub()->log();
        ASSERT_EQ(sent.size(), 1u);
        Bytes expected { 0x53, 0x54, 0x4D, 0x20, 0x01, 0x00 };
        expected.resize(192, 0x00);
        EXPECT_EQ(sent[0].bytes, expected);
        // Once switched, the hub no longer offers the STM32.
        EXPECT_EQ(hub.stm32(), nullptr);
        hub.dfuSwitch().settle();
        const auto device = hub.dfuSwitch().dfuDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(chip.update(memoryImage(image)));
        EXPECT_EQ(device->readFlash(0x08000000, static_cast<std::uint32_t>(image.size())), image);
        hub.dfuSwitch().settle();
        EXPECT_TRUE(hub.dfuSwitch().leftOnItsLeave());
        ASSERT_TRUE(chip.switchToNormalMode());
    }
    Talvo::Clock::sleepFor(std::chrono::milliseconds(200));
    // openedHid enumerates again, so this finds the device as it is after the flash and the
    // restart.
    Talvo::HIDdfuChipBridgeEntryPoint chip(
        ChipSubGroupType::HIDdfu_ASMTrulow, openedHid(Talvo::MirraneVendorId, 0x201D));
    EXPECT_EQ(chip.getFirmwareVersion(), "5.0.1");
}

TEST(STM32DfuRoadTest, DeviceFoundInDfuModeIsFlashedAsFound)
{
    sim::Machine machine;
    const auto device = machine.peripherals().plugDfu(dfuModeDevice(6));
    // Enumerates DFU devices by vendor and product ID; the one plugged device must be the only
    // match.
    const auto found = Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102);
    ASSERT_EQ(found.size(), 1u);
    Talvo::DfuChipEntryPoint chip(ChipSubGroupType::HIDdfu_BenvastDFU, found.front());
    EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::HIDdfu_BenvastDFU);
    EXPECT_EQ(chip.getChipGroupType(), Talvo::ChipGroupType::HIDDFUbridge);
    EXPECT_EQ(chip.getIOFeatures(),
        (std::vector<Talvo::ChipIOFeatures> { Talvo::ChipIOFeatures::Write, Talvo::ChipIOFeatures::Read }));
    const nlohmann::json info = chip.fillJSON();
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "DFUBRIDGE");
    EXPECT_EQ(info["Device"]["FirmwareVersion"], "0.0.1");
    EXPECT_EQ(info["Device"]["PID"], "0x1102");
    EXPECT_EQ(info["Specific"], nlohmann::json({ { "HardwareType", "0xFF" } }));

    const Bytes image = patternImage(4097, 5);
    ASSERT_TRUE(chip.update(memoryImage(image)));
    // This image lands at 0x08020800, not at the flash start the bridged chips are written at.
    EXPECT_EQ(device->readFlash(0x08020800, 4097), image);
    // It took the leave: off the bus, running the new image.
    EXPECT_TRUE(device->left());
    device->settle();
    EXPECT_TRUE(Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102).empty());
    std::vector<Bytes> addresses;
    for (const Bytes& command : dfuSeCommands(*device))
        if (!command.empty() && command[0] == 0x21)
            addresses.push_back(command);
    // The set-address commands step by 0x800 = 2048 bytes: 0x08020800, 0x08021000, 0x08021800. The
    // 4097 bytes are 2048 + 2048 + 1, so three blocks, the last holding a single byte.
    const std::vector<Bytes> expected { { 0x21, 0x00, 0x08, 0x02, 0x08 }, { 0x21, 0x00, 0x10, 0x02, 0x08 },
        { 0x21, 0x00, 0x18, 0x02, 0x08 } };
    EXPECT_EQ(addresses, expected);
}
