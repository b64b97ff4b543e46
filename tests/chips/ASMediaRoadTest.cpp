// The ASMedia driver over the whole road: a drive found by discovery, the engine's pass-through, the
// device-access library, the real kernel extension on the simulated disk, and the simulated bridge.

#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"
#include "support/PluggedBridge.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::ASMediaBridge;
using Talvo::AbstractASMediaUSBtoSATAbridgeChipEntryPoint;
using Talvo::ChipUpdateErrorType;

// The driver shows these bytes as the first three in two hex digits each, then the other three
// after dots: kOldVersion reads "123456.01.02.03" and kNewVersion "210511.07.08.AF".
const ASMediaBridge::Version kOldVersion { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 };
const ASMediaBridge::Version kNewVersion { 0x21, 0x05, 0x11, 0x07, 0x08, 0xAF };

// Names the vector's bytes by their address, written as hex text with a 0x prefix, together with
// the byte count. The vector must stay alive until the update that reads this description has
// returned.
nlohmann::json memoryUpdate(const Bytes& binary)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(binary.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", binary.size() } };
}

class ASMediaRoadTest : public ::testing::Test {
protected:
    // Builds the simulated bridge with the sub-group 5 chip, the serial SER0001, VID 0x174C, PID
    // 0x55AA and the old firmware. plugged shares the same model, and drive points into plugged,
    // so drive is valid only while the fixture lives.
    ASMediaRoadTest()
        : model(std::make_shared<ASMediaBridge>(ASMediaBridge::chipOfSubGroup(5),
            ASMediaBridge::makeConfig("SER0001", "Mirrane", "Drive", 0x174C, 0x55AA), kOldVersion))
        , plugged(model)
        , drive(&plugged.drive())
    {
    }

    std::shared_ptr<Talvo::AbstractDriveEntryPoint> discover() const { return plugged.discover(); }

    std::shared_ptr<ASMediaBridge> model;
    PluggedBridge plugged;
    sim::ASMediaDrive* drive;
};

} // namespace

TEST_F(ASMediaRoadTest, FlashAndReadTheNewVersionAfterReplug)
{
    // A 60 KiB image carrying the new version. The chip is used inside the block so that its
    // handle is released before the replug.
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(60 * 1024, kNewVersion);
    {
        const auto handle = discover();
        ASSERT_NE(handle, nullptr);
        AbstractASMediaUSBtoSATAbridgeChipEntryPoint chip(Talvo::ChipSubGroupType::ASM1153, handle);
        EXPECT_TRUE(chip.validateEntryPoint());
        EXPECT_TRUE(chip.hasFeature(Talvo::ChipIOFeatures::Write));
        const nlohmann::json info = chip.fillJSON();
        EXPECT_EQ(info["Device"]["FirmwareVersion"], "123456.01.02.03");
        EXPECT_EQ(info["Device"]["VID"], "0x174C");
        EXPECT_EQ(info["Device"]["USBBridgeSerial"], "SER0001");
        EXPECT_EQ(info["Specific"]["EEPROM_ProductName"], "Drive");

        ASSERT_TRUE(chip.update(memoryUpdate(binary)));
        EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::NoError);
        // The flashed image holds the binary two bytes in and has two more bytes after it, four
        // bytes more in all.
        const Bytes flashed = model->flashedImage();
        ASSERT_EQ(flashed.size(), binary.size() + 4);
        EXPECT_TRUE(std::equal(binary.begin(), binary.end(), flashed.begin() + 2));
        // Until the bridge restarts it runs the old firmware.
        EXPECT_EQ(chip.getFirmwareVersion(), "123456.01.02.03");
    }
    // Replugging restarts the bridge, so only a fresh discovery and a fresh chip see the new
    // firmware.
    drive->replug();
    const auto handle = discover();
    ASSERT_NE(handle, nullptr);
    AbstractASMediaUSBtoSATAbridgeChipEntryPoint chip(Talvo::ChipSubGroupType::ASM1153, handle);
    EXPECT_EQ(chip.getFirmwareVersion(), "210511.07.08.AF");
}

TEST_F(ASMediaRoadTest, BridgeFaultsReachTheDriverAsTheirCodes)
{
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(4096, kNewVersion);
    const auto handle = discover();
    ASSERT_NE(handle, nullptr);
    AbstractASMediaUSBtoSATAbridgeChipEntryPoint chip(Talvo::ChipSubGroupType::ASM1153, handle);

    // Each failNext arms one fault. The test expects the fault given as 0xE1 to surface as a
    // configuration write failure with nothing flashed, and 0xE3 as a firmware write failure.
    model->failNext(0xE1);
    EXPECT_FALSE(chip.update(memoryUpdate(binary)));
    EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::WriteConfigurationFailed);
    EXPECT_TRUE(model->flashedImage().empty());

    model->failNext(0xE3);
    EXPECT_FALSE(chip.update(memoryUpdate(binary)));
    EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);

    // With a fault armed before the second chip is built, its getters must still give the VID and
    // serial the bridge was configured with, and a power mode of 0.
    model->failNext(0xE0);
    AbstractASMediaUSBtoSATAbridgeChipEntryPoint fallback(Talvo::ChipSubGroupType::ASM1153, handle);
    EXPECT_EQ(fallback.getVendorId(), 0x174C);
    EXPECT_EQ(fallback.getSerialNumber(), "SER0001");
    EXPECT_EQ(fallback.getPowerMode(), 0x00);
}

TEST_F(ASMediaRoadTest, UnplugDuringTheWriteLeavesABridgeWithoutFirmware)
{
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(8192, kNewVersion);
    bool pulled = false;
    // The callback runs when the simulated unplug happens during the firmware write, so pulled
    // shows that this path was really taken.
    model->unplugDuringFirmwareWrite([&pulled] { pulled = true; });
    {
        const auto handle = discover();
        ASSERT_NE(handle, nullptr);
        AbstractASMediaUSBtoSATAbridgeChipEntryPoint chip(Talvo::ChipSubGroupType::ASM1153, handle);
        EXPECT_FALSE(chip.update(memoryUpdate(binary)));
        EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
        EXPECT_EQ(chip.updatingErrorDescription(), "Write firmware failed");
    }
    ASSERT_TRUE(pulled);
    // After the cut write, the drive is unplugged and discovery finds nothing. powerUp and plug
    // then bring back a bridge without firmware, whose version reads all zeros.
    drive->unplug();
    EXPECT_EQ(discover(), nullptr);
    model->powerUp();
    drive->plug();
    AbstractASMediaUSBtoSATAbridgeChipEntryPoint chip(Talvo::ChipSubGroupType::ASM1153, discover());
    EXPECT_EQ(chip.getFirmwareVersion(), "000000.00.00.00");
}
