// The families whose chip is written through its drive's commands alone: the ASMedia bridge, the JMicron
// bridge and the NVMe SSD behind it, and the STM32 on the I2C bus of an ASMedia bridge; each cut at every
// command of its update.

#include "InterruptedDrive.h"

#include "UpdateTask_ASMediaUSBtoSATAbridge.h"
#include "UpdateTask_JmicronChip.h"
#include "UpdateTask_JmicronToNVMEbridge.h"
#include "UpdateTask_SCSItoSTM32ChipBridge.h"
#include "VendorIds.h"

#include "asmedia/ASMediaBridge.h"
#include "jmicron/JMicronBridge.h"
#include "MixedMachine.h"
#include "nvme/NvmeFirmwareImage.h"
#include "stm32/Stm32BridgeLink.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Talvo::ChipSubGroupType;

namespace {

constexpr std::uint16_t kJMicronPid = 0x10CD;

sim::DriveSpec specOf(std::uint16_t vendorId, std::uint16_t productId)
{
    return sim::MixedMachine::driveSpec(vendorId, productId, "INT0001");
}

} // namespace

// The drive tasks wait on nothing but each command's session lock (1 s): a run ends within seconds.
TEST(InterruptedUpdate, ASMediaBridge)
{
    constexpr std::uint16_t kVid = 0x174C;
    constexpr std::uint16_t kPid = 0x55AA;
    const Bytes binary = sim::ASMediaBridge::makeFirmwareBinary(4096, { 0x21, 0x05, 0x11, 0x07, 0x08, 0xAF });
    Family family;
    family.plug = [&binary](std::optional<Interruption> at) {
        const auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(5),
            sim::ASMediaBridge::makeConfig("INT0001", "Mirrane", "Drive", kVid, kPid),
            sim::ASMediaBridge::Version { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 });
        return std::make_unique<InterruptedDrive<sim::ASMediaBridge>>(
            bridge, specOf(kVid, kPid), at, [bridge, &binary] { return bridge->holdsFirmware(binary); });
    };
    family.makeTask = taskOf<Talvo::UpdateTask_ASMediaUSBtoSATAbridge>(kVid, kPid, binary, 5);
    family.bound = 10s;
    interruptEveryCommand(family);
}

TEST(InterruptedUpdate, JMicronBridge)
{
    sim::JMicronBridge::Chip chip;
    chip.firmwareSize = 48 * 1024;
    Bytes image = sim::JMicronBridge::makeFirmwareImage(chip.firmwareSize, { 6, 2, 0, 0x1C });
    image.insert(image.end(), sim::JMicronBridge::kNvramSize, 0x00); // the NVRAM block after the firmware
    Family family;
    family.plug = [&image, chip](std::optional<Interruption> at) {
        const auto bridge = std::make_shared<sim::JMicronBridge>(chip);
        return std::make_unique<InterruptedDrive<sim::JMicronBridge>>(
            bridge, specOf(Talvo::TalvoVendorId, kJMicronPid), at, [bridge, &image, chip] {
                const Bytes firmware = bridge->firmware();
                return firmware.size() == chip.firmwareSize
                    && std::equal(firmware.begin(), firmware.end(), image.begin());
            });
    };
    family.makeTask = taskOf<Talvo::UpdateTask_JmicronChip>(
        Talvo::TalvoVendorId, kJMicronPid, image, static_cast<int>(ChipSubGroupType::JMicronChip));
    family.bound = 10s;
    interruptEveryCommand(family);
}

// Building the driver may pause 5 s between its second and third Identify.
TEST(InterruptedUpdate, NvmeBehindJMicron)
{
    const Bytes image = sim::makeNvmeImage(300 * 1024, "KWPDC105");
    Family family;
    family.plug = [&image](std::optional<Interruption> at) {
        const auto ssd = std::make_shared<sim::NvmeTunnelBridge>();
        const auto bridge = std::make_shared<sim::JMicronBridge>(sim::JMicronBridge::Chip {}, ssd);
        // Committed to the slot that the SSD's next reset starts.
        return std::make_unique<InterruptedDrive<sim::JMicronBridge>>(
            bridge, specOf(Talvo::TalvoVendorId, kJMicronPid), at, [ssd, &image] {
                const int slot = ssd->nextResetSlot();
                return slot != 0 && ssd->slotImage(slot) == image;
            });
    };
    family.makeTask = taskOf<Talvo::UpdateTask_JmicronToNVMEbridge>(
        Talvo::TalvoVendorId, kJMicronPid, image, static_cast<int>(ChipSubGroupType::JMCXKSSD));
    family.bound = 15s;
    interruptEveryCommand(family);
}

// The task searches 5 s for the drive after the switch and waits 5 s for its volume; the driver pauses 1 s
// after the switch and waits up to 1 s for a block's acknowledgement before it gives up. Each run waits
// for the volume, so the clock runs faster.
TEST(InterruptedUpdate, Stm32OverI2C)
{
    constexpr std::uint16_t kVid = Talvo::MirraneVendorId;
    constexpr std::uint16_t kPid = 0x204B;
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + 5);
    Family family;
    family.plug = [&image](std::optional<Interruption> at) {
        sim::Stm32Micro::Settings settings;
        settings.bootloaderAddress = 0x5D;
        settings.version = "1.0.0";
        settings.hardwareType = 0x0A;
        const auto micro = std::make_shared<sim::Stm32Micro>(settings);
        micro->registerFirmware(image, "2.1.0");
        const auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(15),
            sim::ASMediaBridge::makeConfig("INT0001", "Mirrane", "Drive", kVid, kPid),
            sim::ASMediaBridge::Version { 1, 0, 0, 0, 0, 0 });
        bridge->attach(std::make_shared<sim::Stm32BridgeLink>(micro));
        return std::make_unique<InterruptedDrive<sim::ASMediaBridge>>(
            bridge, specOf(kVid, kPid), at, [micro, &image] { return micro->flash(image.size()) == image; });
    };
    family.makeTask = taskOf<Talvo::UpdateTask_SCSItoSTM32ChipBridge>(
        kVid, kPid, image, static_cast<int>(ChipSubGroupType::STM32_ASMediaBridgeTamsel2));
    family.bound = 30s;
    family.clockFactor = 100;
    interruptEveryCommand(family);
}
