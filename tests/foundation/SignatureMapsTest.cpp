/*
 * Checks the tables that map a vendor and product pair to a chip subgroup: the entry count of each
 * of eleven family maps, the exact contents of five of them, and the union that
 * Signature_All_Known returns. Expected maps are built from compact rows by expand and compared
 * whole, and describe prints a map so that a failed comparison lists every entry. A last test
 * changes one returned union and then fetches another, which must still be complete.
 */
#include "SignatureMaps.h"
#include "StringUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Talvo::ChipSubGroupType;
using Talvo::SignatureMap;
using Talvo::VidPidType;

namespace {

constexpr std::uint16_t T = Talvo::TalvoVendorId;
constexpr std::uint16_t M = Talvo::MirraneVendorId;

// One vendor with any number of products that all share a single subgroup, given as a plain number
// that expand casts to ChipSubGroupType.
struct Rows {
    std::uint16_t vid;
    std::vector<std::uint16_t> products;
    int subGroup;
};

// Adds one entry per product of each row; because operator[] assigns, a pair repeated in a later
// row would replace the earlier row's subgroup.
SignatureMap expand(const std::vector<Rows>& rows)
{
    SignatureMap map;
    for (const Rows& row : rows) {
        for (std::uint16_t pid : row.products)
            map[VidPidType { row.vid, pid }] = static_cast<ChipSubGroupType>(row.subGroup);
    }
    return map;
}

// Writes each entry as "vid:pid=subgroup " in the map's own order, in hexadecimal through
// valueToHexStr, so a failing EXPECT_EQ shows the whole union.
std::string describe(const SignatureMap& map)
{
    std::string text;
    for (const auto& entry : map)
        text += Talvo::StringUtilities::valueToHexStr(entry.first.vid) + ":"
            + Talvo::StringUtilities::valueToHexStr(entry.first.pid) + "="
            + std::to_string(static_cast<int>(entry.second)) + " ";
    return text;
}

} // namespace

// The two vendor identities must differ from each other, from zero, and from 0x174C and 0x1FC9,
// which the rows below use for the ASMedia and NXP entries.
TEST(SignatureMaps, VendorIdentifiersAreDistinctFromTheOutsideVendors)
{
    EXPECT_NE(T, M);
    for (std::uint16_t id : { T, M }) {
        EXPECT_NE(id, 0x174C);
        EXPECT_NE(id, 0x1FC9);
        EXPECT_NE(id, 0);
    }
}

TEST(SignatureMaps, SizesOfTheElevenMaps)
{
    struct Case {
        const char* name;
        // Held by reference, so each case reads the library's map itself.
        const SignatureMap& map;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        { "NXP_HID", Talvo::Signature_NXP_HID, 6 },
        { "ASMedia_Drive", Talvo::Signature_ASMedia_Drive, 51 },
        { "NXP_FlashDrive", Talvo::Signature_NXP_FlashDrive, 1 },
        { "SCSItoNXPBridge", Talvo::Signature_SCSItoNXPBridge, 2 },
        { "SCSItoSTM32Bridge", Talvo::Signature_SCSItoSTM32Bridge, 17 },
        { "STM32dfuBridge", Talvo::Signature_STM32dfuBridge, 3 },
        { "JMicronToNVMEBridge", Talvo::Signature_JMicronToNVMEBridge, 1 },
        { "JMicron", Talvo::Signature_JMicron, 9 },
        { "HIDdfu", Talvo::Signature_HIDdfu, 3 },
        { "HIDdfu_Control", Talvo::Signature_HIDdfu_Control, 1 },
        { "HIDdfu_Talvo", Talvo::Signature_HIDdfu_Talvo, 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.map.size(), c.size) << c.name;
}

TEST(SignatureMaps, MapsThatDifferFromTheUnionHoldTheirOwnSubgroups)
{
    const std::vector<std::uint16_t> tamsel
        = { 0x2001, 0x2002, 0x2019, 0x201A, 0x2020, 0x2021, 0x2026, 0x2027, 0x204D, 0x204E, 0x204F, 0x2050 };
    const std::vector<std::uint16_t> tamsel2 = { 0x204B, 0x204C, 0x2053, 0x2054, 0x2055 };
    // These subgroups are not the union's: the same Mirrane products are 25 and 26 here but 15 and
    // 8 in the union below.
    EXPECT_EQ(Talvo::Signature_SCSItoSTM32Bridge, expand({ { M, tamsel, 25 }, { M, tamsel2, 26 } }));
    EXPECT_EQ(Talvo::Signature_SCSItoNXPBridge, expand({ { M, { 0xAA17 }, 13 }, { M, { 0xAA1A }, 14 } }));
    EXPECT_EQ(Talvo::Signature_STM32dfuBridge, expand({ { M, { 0x2014, 0x2022, 0x2028 }, 16 } }));
    // Product 0x10CD is 29 in this map, while the union keeps 28 for it.
    EXPECT_EQ(Talvo::Signature_JMicron,
        expand(
            { { T, { 0x10CD }, 29 }, { M, { 0xAB79, 0xAB7A, 0xAB7B, 0xAB7C, 0xAB7D, 0xAB7E, 0xAC15, 0xAC1A }, 30 } }));
    // The single entry of this map, 0x201E, is the one the union must leave out.
    EXPECT_EQ(Talvo::Signature_HIDdfu_Control, expand({ { M, { 0x201E }, 36 } }));
}

TEST(SignatureMaps, UnionHoldsEveryKnownIdentityWithItsFirstSubgroup)
{
    const std::vector<std::uint16_t> tamsel
        = { 0x2001, 0x2002, 0x2019, 0x201A, 0x2020, 0x2021, 0x2026, 0x2027, 0x204D, 0x204E, 0x204F, 0x2050 };
    const SignatureMap expected = expand({
        // NXP seen as HID
        { T, { 0x0081 }, 17 },
        { T, { 0x0082 }, 18 },
        { T, { 0x10CB }, 19 },
        { T, { 0x10C8 }, 20 },
        { T, { 0x10EA }, 22 },
        { M, { 0x5207 }, 21 },
        // ASMedia drives; the SCSI-bridged STM32 and NXP identities keep these subgroups
        { 0x174C, { 0x1053, 0x1153, 0x1156, 0x1352, 0x1356, 0x5106, 0x5136, 0x55AA }, 1 },
        { T, { 0x1052, 0x1053 }, 2 },
        { T, { 0x108C, 0x1093 }, 5 },
        { T, { 0x1083, 0x109A }, 6 },
        { T, { 0x10FF, 0x1100, 0x1105, 0x1106, 0x1107, 0x1108, 0x1109 }, 7 },
        { T, { 0x10B8 }, 8 },
        { T, { 0x10A7 }, 9 },
        { T, { 0x10BF, 0x10C7, 0x10F7 }, 10 },
        { T, { 0x1096 }, 11 },
        { T, { 0x10D6 }, 12 },
        { M, { 0x5206 }, 7 },
        { M, { 0x204B, 0x204C, 0x2053, 0x2054, 0x2055 }, 8 },
        { M, { 0xAA17 }, 13 },
        { M, { 0xAA1A }, 14 },
        { M, tamsel, 15 },
        { M, { 0x2014, 0x2022, 0x2028 }, 16 },
        // NXP bootloader
        { 0x1FC9, { 0x0017 }, 23 },
        // the SSD behind the JMicron bridge wins over the bridge chip's own subgroup 29
        { T, { 0x10CD }, 28 },
        { M, { 0xAB79, 0xAB7A, 0xAB7B, 0xAB7C, 0xAB7D, 0xAB7E, 0xAC15, 0xAC1A }, 30 },
        // hub HID devices and devices already in DFU mode
        { M, { 0x201D }, 31 },
        { T, { 0x1101 }, 32 },
        { T, { 0x1103 }, 33 },
        { T, { 0x1104 }, 34 },
        { T, { 0x1102 }, 35 },
    });
    // 6 HID rows, 51 drive products, 1 bootloader, 9 JMicron and 5 hub or DFU products add up to
    // 72, so no pair is listed twice and no row replaces another.
    ASSERT_EQ(expected.size(), 72u);

    const SignatureMap all = Talvo::Signature_All_Known();
    EXPECT_EQ(all.size(), 72u);
    EXPECT_EQ(all, expected) << describe(all);
    EXPECT_EQ(all.count(VidPidType { M, 0x201E }), 0u) << "the hub-control device stays out";
}

TEST(SignatureMaps, UnionIsACopyThatCallersCannotSpoil)
{
    // Clearing this result and adding a made-up pair must leave the next call's union at 72
    // entries, with 0x10CD still mapped to its own subgroup.
    SignatureMap first = Talvo::Signature_All_Known();
    first.clear();
    first[VidPidType { 0x0001, 0x0001 }] = ChipSubGroupType::ASMRecovery;
    const SignatureMap second = Talvo::Signature_All_Known();
    EXPECT_EQ(second.size(), 72u);
    EXPECT_EQ(second.count(VidPidType { 0x0001, 0x0001 }), 0u);
    EXPECT_EQ(second.at(VidPidType { T, 0x10CD }), ChipSubGroupType::JMCXKSSD);
}
