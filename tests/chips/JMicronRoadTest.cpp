// The JMicron bridge and the NVMe SSD behind it over the whole road: a drive found by discovery, the
// engine's pass-through, the device-access library, the real kernel extension on the simulated disk,
// and the simulated bridge and SSD. Each flashes, the drive is replugged, and a new driver reads the
// new version.

#include "JMicronChipEntryPoint.h"
#include "JMicronToNVMEChipBridgeEntryPoint.h"
#include "SignatureMaps.h"
#include "support/PluggedJMicron.h"
#include "VendorIds.h"
#include "nvme/NvmeFirmwareImage.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::JMicronBridge;
using sim::NvmeTunnelBridge;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;

// Builds the update object that points a driver at an image held in memory: the address of the
// vector's first byte as "0x"-prefixed hex text, and its length in bytes. Only the address
// travels, so the vector must stay alive until the update call returns.
nlohmann::json memoryUpdate(const Bytes& image)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(image.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", image.size() } };
}

} // namespace

// Runs once for a bridge with NVRAM and once for one without. Each case flashes through discovery
// and the chip driver, checks that the running version has not changed yet, then replugs and reads
// the new version through a fresh handle.
TEST(JMicronRoad, BridgeFlashAndReadTheNewVersionAfterReplug)
{
    struct Case {
        DriveIdentity identity;
        ChipSubGroupType subGroup;
    };
    // Copies the plugged identity and changes only its vendor and product ids, so that the
    // signature table maps this pair to JMicronChipWithoutNVRAM.
    DriveIdentity withoutNvram = PluggedJMicron::talvoIdentity();
    withoutNvram.vendorId = Talvo::MirraneVendorId;
    withoutNvram.productId = 0xAB79;
    const Case cases[] = {
        { PluggedJMicron::talvoIdentity(), ChipSubGroupType::JMicronChip },
        { withoutNvram, ChipSubGroupType::JMicronChipWithoutNVRAM },
    };
    for (const Case& c : cases) {
        // One flag drives both the simulated chip and the layout of the image.
        const bool nvram = c.subGroup == ChipSubGroupType::JMicronChip;
        JMicronBridge::Chip chip;
        chip.nvram = nvram;
        // 48 KiB, which is 49152 bytes. The simulated chip and the image are both built from this
        // one field, so their sizes always agree.
        chip.firmwareSize = 48 * 1024;
        auto model = std::make_shared<JMicronBridge>(chip);
        PluggedJMicron plugged(model, c.identity);
        Bytes image = JMicronBridge::makeFirmwareImage(chip.firmwareSize, { 6, 2, 0, 0x1C });
        // For a chip with NVRAM the image grows by 512 zero bytes, from 49152 to 49664 bytes.
        if (nvram)
            image.insert(image.end(), 512, 0x00);
        {
            // The inner scope drops this handle and both drivers before the replug, so that
            // nothing keeps the old device open.
            const auto handle = plugged.discover();
            ASSERT_NE(handle, nullptr);
            // Calling at() throws if the vendor/product pair is missing from the table, so an
            // unknown identity fails the test here.
            EXPECT_EQ(Talvo::Signature_JMicron.at({ c.identity.vendorId, c.identity.productId }), c.subGroup);
            Talvo::JMicronChipEntryPoint chipDriver(c.subGroup, handle);
            EXPECT_TRUE(chipDriver.validateEntryPoint());
            EXPECT_EQ(chipDriver.getFirmwareVersion(), "06.1.0.4A");
            // If this assertion fails, it returns from the whole test, so the remaining case does
            // not run.
            ASSERT_TRUE(chipDriver.update(memoryUpdate(image)));
            EXPECT_EQ(chipDriver.updatingErrorCode(), ChipUpdateErrorType::NoError);
            // Until the bridge restarts it runs the old firmware.
            EXPECT_EQ(Talvo::JMicronChipEntryPoint(c.subGroup, handle).getFirmwareVersion(), "06.1.0.4A");
        }
        // The replug restarts the bridge on the flashed firmware. The old handle belongs to the
        // device that went away, so discovery runs again.
        plugged.drive().replug();
        const auto handle = plugged.discover();
        ASSERT_NE(handle, nullptr);
        Talvo::JMicronChipEntryPoint chipDriver(c.subGroup, handle);
        EXPECT_EQ(chipDriver.getFirmwareVersion(), "06.2.0.1C");
    }
}

// The update here goes past the bridge to the NVMe SSD. The SSD object is kept so that its slots
// can be inspected after the replug.
TEST(JMicronRoad, SsdFlashAndReadTheNewVersionAfterReplug)
{
    auto ssd = std::make_shared<NvmeTunnelBridge>();
    JMicronBridge::Chip chip;
    chip.version = { 54, 2, 1, 2 };
    // The bridge shares the SSD object with the test, so slotImage() later shows what the update
    // wrote.
    auto model = std::make_shared<JMicronBridge>(chip, ssd);
    PluggedJMicron plugged(model);
    // A 300 KiB image carrying the 8-character id "KWPDC105". After the reset it shows as
    // "KWPD.C1.05": four characters, then two, then two, joined by dots.
    const Bytes image = sim::makeNvmeImage(300 * 1024, "KWPDC105");
    {
        const auto handle = plugged.discover();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(
            Talvo::Signature_JMicronToNVMEBridge.at({ Talvo::TalvoVendorId, 0x10CD }), ChipSubGroupType::JMCXKSSD);
        Talvo::JMicronToNVMEChipBridgeEntryPoint driver(ChipSubGroupType::JMCXKSSD, handle);
        EXPECT_EQ(driver.getFirmwareVersion(), "KWPD.C0.01");
        ASSERT_TRUE(driver.update(memoryUpdate(image)));
        EXPECT_EQ(driver.updatingErrorCode(), ChipUpdateErrorType::NoError);
        // The image waits in slot 2 for the SSD's next reset.
        EXPECT_EQ(Talvo::JMicronToNVMEChipBridgeEntryPoint(ChipSubGroupType::JMCXKSSD, handle).getFirmwareVersion(),
            "KWPD.C0.01");
    }
    plugged.drive().replug();
    const auto handle = plugged.discover();
    ASSERT_NE(handle, nullptr);
    Talvo::JMicronToNVMEChipBridgeEntryPoint driver(ChipSubGroupType::JMCXKSSD, handle);
    EXPECT_EQ(driver.getFirmwareVersion(), "KWPD.C1.05");
    // fillSpecificJSON names the slot the SSD boots from and the version held in each slot.
    const nlohmann::json specific = driver.fillSpecificJSON();
    EXPECT_EQ(specific["JM_to_NVME_ActiveSlot"], 2);
    EXPECT_EQ(specific["JM_to_NVME_Slot2"], "KWPD.C1.05");
    // Slot 2 holds the image byte for byte, not just a matching version.
    EXPECT_EQ(ssd->slotImage(2), image);
    // The bridge chip's own driver sees the same drive.
    EXPECT_EQ(Talvo::JMicronChipEntryPoint(ChipSubGroupType::JMicronChip, handle).getFirmwareVersion(), "54.2.1.2");
}
