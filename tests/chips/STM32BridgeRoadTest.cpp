// An STM32 behind a drive's bridge over the whole road: a drive found by discovery, the engine's
// pass-through, the device-access library, the kernel extension, the simulated bridge and the STM32
// on its I2C bus; flashed through the system bootloader and read back by a new driver.
#include "SCSItoSTM32ChipBridgeEntryPoint.h"

#include "Clock.h"
#include "support/PluggedStm32.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using Talvo::ChipSubGroupType;
using Talvo::SCSItoSTM32ChipBridgeEntryPoint;

TEST(STM32BridgeRoadTest, FlashThroughTheBootloaderAndReadTheNewVersion)
{
    Talvo::ScopedClockFactor fast(40);
    PluggedStm32 stm32(26);
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + 5);
    image.resize(2999); // not a multiple of 4
    stm32.micro->registerFirmware(image, "2.1.0");
    {
        const auto handle = stm32.plugged.discover();
        ASSERT_NE(handle, nullptr);
        SCSItoSTM32ChipBridgeEntryPoint chip(ChipSubGroupType::STM32_ASMediaBridgeTamsel2, handle);
        EXPECT_EQ(chip.getFirmwareVersion(), "1.0.0");
        EXPECT_EQ(chip.fillJSON()["Specific"]["SCSI_to_STM32_HardwareType"], "0x0A");
        ASSERT_TRUE(chip.switchToUpdateMode());
        ASSERT_TRUE(chip.update(memoryImage(image)));
        ASSERT_TRUE(chip.switchToNormalMode());
        // A driver reads its version once, when it is built.
        EXPECT_EQ(chip.getFirmwareVersion(), "1.0.0");
    }
    Bytes padded = image;
    padded.push_back(0xFF);
    EXPECT_EQ(stm32.micro->flash(padded.size()), padded);
    EXPECT_EQ(stm32.micro->massErases(), 1);
    // The application restarts before anyone asks it again.
    Talvo::Clock::sleepFor(std::chrono::milliseconds(300));
    const auto handle = stm32.plugged.discover();
    ASSERT_NE(handle, nullptr);
    SCSItoSTM32ChipBridgeEntryPoint chip(ChipSubGroupType::STM32_ASMediaBridgeTamsel2, handle);
    EXPECT_EQ(chip.getFirmwareVersion(), "2.1.0");
    EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::ASMTamsel);
}
