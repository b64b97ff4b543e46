// The driver of an NXP controller behind a SCSI bridge, over the whole road to a simulated ASMedia
// bridge with the controller attached to it.

#include "SCSItoNXPChipBridgeEntryPoint.h"
#include "support/NxpBridgeRig.h"

#include <gtest/gtest.h>

using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::SCSItoNXPChipBridgeEntryPoint;
using Bytes = std::vector<std::uint8_t>;
using Features = std::vector<ChipIOFeatures>;

namespace {

// The block as the disk receives it: the kernel extension passes on the first 12 bytes.
Bytes received(const Bytes& block)
{
    // Only the first 12 bytes are kept, so every block passed in needs at least that many. The
    // tests write the full 16-byte CDB and compare it in the cut form the bridge model logs.
    return Bytes(block.begin(), block.begin() + 12);
}

// Keeps, in log order, the model's commands whose first CDB byte is opcode. Empty CDBs are
// skipped, so reading cdb[0] stays in range. The result is empty when nothing matches, which is
// why callers check its size before indexing it.
std::vector<sim::ScsiCommand> commandsOf(const sim::ASMediaBridge& model, std::uint8_t opcode)
{
    std::vector<sim::ScsiCommand> found;
    for (const auto& command : model.commandLog())
        if (!command.cdb.empty() && command.cdb[0] == opcode)
            found.push_back(command);
    return found;
}

} // namespace

// With controller version 0D.01.02.03.04, the five version bytes come out in order, both as the
// dotted hex string and as the five Specific fields.
TEST(SCSItoNXPBridge, ReadsVersionAndSerialWithTheBridgesVendorBlocks)
{
    NxpBridgeRig rig({ 0x0D, 0x01, 0x02, 0x03, 0x04 });
    const auto drive = rig.plugged.discover();
    ASSERT_NE(drive, nullptr);
    SCSItoNXPChipBridgeEntryPoint chip(ChipSubGroupType::NXP_ASMediaBridgeQuib, drive);
    EXPECT_TRUE(chip.validateEntryPoint());
    EXPECT_EQ(chip.getFirmwareVersion(), "0D.01.02.03.04");
    EXPECT_EQ(chip.getIOFeatures(), (Features { ChipIOFeatures::Read, ChipIOFeatures::Write }));
    // Reported as 13 whatever the driver was built for.
    EXPECT_EQ(chip.getChipSubGroupType(), ChipSubGroupType::Quib);
    EXPECT_EQ(chip.getChipGroupType(), Talvo::ChipGroupType::SCSItoNXPbridge);

    const nlohmann::json info = chip.fillJSON();
    EXPECT_EQ(info["Device"]["VID"], "0x2B61");
    EXPECT_EQ(info["Device"]["PID"], "0xAA17");
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "NXPBRIDGE0001");
    EXPECT_EQ(info["Device"]["USBBridgeSerialTrim8Symbols"], "NXPBRIDGE0001");
    EXPECT_EQ(info["Specific"],
        (nlohmann::json { { "SCSI_to_NXP_HardwareType", "0x0D" }, { "SCSI_to_NXP_Version", "0x01" },
            { "SCSI_to_NXP_MajorVersion", "0x02" }, { "SCSI_to_NXP_MinorVersion", "0x03" },
            { "SCSI_to_NXP_SubVersion", "0x04" } }));

    // getFirmwareVersion and fillJSON together cause exactly one 0xD1 read, so the version is
    // fetched once and the first answer is reused.
    const auto reads = commandsOf(*rig.model, 0xD1);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(
        reads[0].cdb, received({ 0xD1, 0x47, 0x65, 0x74, 0x4C, 0x65, 0x64, 0x01, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0 }));
    // requested is the transfer length the command asked for: 5 bytes, one per version field.
    EXPECT_EQ(reads[0].requested, 5u);
    // The serial comes from the 0xE0 block, and the next test shows it is read again on each
    // fillJSON. So only the first 0xE0 command is checked, not how many there were.
    const auto configs = commandsOf(*rig.model, 0xE0);
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ(configs[0].cdb, received({ 0xE0, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(configs[0].requested, 128u);
    // An update object with a Bin key fails with OtherError and an empty description.
    EXPECT_FALSE(chip.update(nlohmann::json { { "Bin", "x" } }));
    EXPECT_EQ(chip.updatingErrorCode(), Talvo::ChipUpdateErrorType::OtherError);
    EXPECT_EQ(chip.updatingErrorDescription(), "");
}

// Both switches are 0xD0 commands that differ only in the second CDB byte, 0x01 for update mode
// and 0x02 for normal mode. Neither moves data in either direction.
TEST(SCSItoNXPBridge, ModeSwitchesCarryNoData)
{
    NxpBridgeRig rig({ 0x0D, 0x01, 0x02, 0x03, 0x04 });
    SCSItoNXPChipBridgeEntryPoint chip(ChipSubGroupType::Quib_NewChipSet, rig.plugged.discover());
    EXPECT_TRUE(chip.switchToUpdateMode());
    EXPECT_TRUE(chip.switchToNormalMode());
    const auto switches = commandsOf(*rig.model, 0xD0);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].cdb, received({ 0xD0, 0x01, 0x4E, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(switches[1].cdb, received({ 0xD0, 0x02, 0x4E, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    for (const auto& command : switches) {
        EXPECT_EQ(command.requested, 0u);
        EXPECT_TRUE(command.dataOut.empty());
    }
    // The model refuses only the next 0xD0, and the driver passes that refusal back as false.
    rig.model->failNext(0xD0);
    EXPECT_FALSE(chip.switchToUpdateMode());
}

TEST(SCSItoNXPBridge, FailuresGiveDefaults)
{
    {
        SCOPED_TRACE("serial ended by 0xFF at offset 9, version read failing");
        auto config = NxpBridgeRig::configOf("ABCDEFGHIJKLMNOP");
        // A 0xFF at offset 9 ends the serial there, leaving the five characters ABCDE.
        config[9] = 0xFF;
        NxpBridgeRig rig({ 0x0D, 0x01, 0x02, 0x03, 0x04 }, config);
        // Only the version read fails. The version falls back to zeros, but the 0xE0 read still
        // works and the serial is still filled.
        rig.model->failNext(0xD1);
        SCSItoNXPChipBridgeEntryPoint chip(ChipSubGroupType::NXP_ASMediaBridgeQuib, rig.plugged.discover());
        EXPECT_EQ(chip.getFirmwareVersion(), "00.00.00.00.00");
        // The Specific fields fall back along with the version, so the hardware type is 0x00.
        EXPECT_EQ(chip.fillSpecificJSON()["SCSI_to_NXP_HardwareType"], "0x00");
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "ABCDE");
        // The serial is not cached: after a successful read, a failing 0xE0 on the next fillJSON
        // empties it.
        rig.model->failNext(0xE0);
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
    }
    {
        // With no 0xFF in the block, all sixteen characters come through.
        SCOPED_TRACE("all sixteen serial characters");
        NxpBridgeRig rig({ 0x0D, 0x01, 0x02, 0x03, 0x04 }, NxpBridgeRig::configOf("ABCDEFGHIJKLMNOP"));
        SCSItoNXPChipBridgeEntryPoint chip(ChipSubGroupType::NXP_ASMediaBridgeQuib, rig.plugged.discover());
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "ABCDEFGHIJKLMNOP");
    }
    {
        SCOPED_TRACE("built on something other than a drive");
        // On a null entry point, every getter falls back to zero or empty, the IO features are
        // only None, and the mode switch fails.
        SCSItoNXPChipBridgeEntryPoint chip(ChipSubGroupType::NXP_ASMediaBridgeQuib, nullptr);
        EXPECT_EQ(chip.getIOFeatures(), Features { ChipIOFeatures::None });
        EXPECT_EQ(chip.getFirmwareVersion(), "00.00.00.00.00");
        EXPECT_EQ(chip.getChipVID(), 0);
        EXPECT_EQ(chip.getChipPID(), 0);
        EXPECT_EQ(chip.fillJSON()["Device"]["USBBridgeSerial"], "");
        EXPECT_FALSE(chip.switchToUpdateMode());
    }
}
