/*
 * Checks the chip group and subgroup name tables, the subgroup-to-group table, hexadecimal
 * formatting of identifiers, and the vendor and product identity type. Both name tables go through
 * one helper that looks up every name, maps the value back to the name and requires the map to
 * hold nothing else. Near-miss spellings and values without a name must find nothing. The
 * subgroup-to-group table is read for every value from 1 to 36, and values outside that range must
 * give ChipGroupType::None.
 */
#include "ChipGroups.h"
#include "StringUtilities.h"
#include "VidPidType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Talvo::ChipGroupType;
using Talvo::ChipSubGroupType;
using Talvo::VidPidType;

namespace {

// One expected entry: the exact name and the integer value its enumerator must have.
struct NameCase {
    const char* name;
    int value;
};

// Every name finds its value, and the scan by value finds the name back; nothing else is in the map.
template <class Map, class NameOf>
void expectExactNames(const Map& map, const std::vector<NameCase>& cases, NameOf nameOf)
{
    // Equal sizes, together with every case being found, mean the map holds exactly these names;
    // an extra entry fails here even when every lookup passes.
    EXPECT_EQ(map.size(), cases.size());
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = map.find(c.name);
        ASSERT_NE(found, map.end());
        EXPECT_EQ(static_cast<int>(found->second), c.value);
        // nameOf is the reverse lookup; it must give back the very name the map was searched with.
        EXPECT_EQ(nameOf(found->second), c.name);
    }
    EXPECT_LE(map.max_load_factor(), 1.0f);
}

} // namespace

TEST(ChipGroups, EveryGroupNameMapsToItsValue)
{
    const std::vector<NameCase> groups = {
        { "ASMedia USB to SATA bridge", 1 },
        { "Phison SSD", 2 },
        { "SCSI to NXP bridge", 3 },
        { "SCSI to STM32 bridge", 4 },
        { "STM32 DFU bridge", 5 },
        { "HID DFU bridge", 6 },
        { "JMicron Usb to NVME bridge", 7 },
        { "NXP", 8 },
    };
    expectExactNames(Talvo::getGroupMap(), groups, Talvo::getGroupName);
}

TEST(ChipGroups, GroupNamesAreExact)
{
    const auto& map = Talvo::getGroupMap();
    // Lookup is exact: the empty name, one letter in another case, or a trailing blank each miss.
    for (const char* name : { "", "JMicron USB to NVME bridge", "nxp", "NXP ", "ASMedia USB to SATA Bridge" })
        EXPECT_EQ(map.count(name), 0u) << '"' << name << '"';
    for (int value : { 0, 9, -1 })
        EXPECT_EQ(Talvo::getGroupName(static_cast<ChipGroupType>(value)), "") << value;
}

TEST(ChipGroups, EverySubGroupNameMapsToItsValue)
{
    // No name is listed for value 20, so the list jumps from 19 to 21 and holds 34 names.
    const std::vector<NameCase> subGroups = {
        { "ASMRecovery", 1 },
        { "ASM1051", 2 },
        { "ASM1051E", 3 },
        { "ASM1053", 4 },
        { "ASM1153", 5 },
        { "ASM1153E", 6 },
        { "ASM235CM", 7 },
        { "ASM225CM", 8 },
        { "ASM1156R", 9 },
        { "ASM1352R", 10 },
        { "ASMYskra", 11 },
        { "ASMPirelkHDD", 12 },
        { "Quib", 13 },
        { "Quib_NewChipSet", 14 },
        { "ASMTamsel", 15 },
        { "ASMQuorrin", 16 },
        { "NXP_PaironDock", 17 },
        { "NXP_GrelmRAIDPro", 18 },
        { "NXP_Wexamb", 19 },
        { "NXP_Stoven", 21 },
        { "NXP_PirelkHDD", 22 },
        { "NXP_FlashDrive", 23 },
        { "NXP_ASMediaBridgeQuib", 24 },
        { "STM32_ASMediaBridgeTamsel", 25 },
        { "STM32_ASMediaBridgeTamsel2", 26 },
        { "STM32dfuASMQuorrin", 27 },
        { "JMCXKSSD", 28 },
        { "JMicron Chip", 29 },
        { "JMicron Chip Without NVRAM", 30 },
        { "HIDdfu_ASMTrulow", 31 },
        { "HIDdfu_Benvast", 32 },
        { "HIDdfu_Olvendra", 33 },
        { "HIDdfu_OlvendraDFU", 34 },
        { "HIDdfu_BenvastDFU", 35 },
    };
    // Guards the list itself, since a dropped row would shrink both sides of the helper's size
    // check alike.
    ASSERT_EQ(subGroups.size(), 34u);
    expectExactNames(Talvo::getSubGroupMap(), subGroups, Talvo::getSubGroupName);
}

TEST(ChipGroups, SubGroupsWithoutNameAndNearMisses)
{
    const auto& map = Talvo::getSubGroupMap();
    // Values 0, 20 and 36 have no name, so no entry of the map may point at them.
    for (const auto& entry : map) {
        EXPECT_NE(static_cast<int>(entry.second), 20) << entry.first;
        EXPECT_NE(static_cast<int>(entry.second), 36) << entry.first;
        EXPECT_NE(static_cast<int>(entry.second), 0) << entry.first;
    }
    for (const char* name : { "", "JMicron chip", "ASM1051 ", " ASM1051", "asmtamsel", "JMicron Chip Without Nvram",
             "JMicronChip", "Quib NewChipSet" })
        EXPECT_EQ(map.count(name), 0u) << '"' << name << '"';
    // 37 and -1 lie outside the range, while 0, 20 and 36 are the unnamed values inside it; all of
    // them give an empty name.
    for (int value : { 0, 20, 36, 37, -1 })
        EXPECT_EQ(Talvo::getSubGroupName(static_cast<ChipSubGroupType>(value)), "") << value;
}

TEST(ChipGroups, SubGroupToGroupTable)
{
    // Group of each subgroup 1 to 36, in order.
    const int expected[36] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 8, 8, 8, 8, 8, 8, 8, 4, 4, 5, 2, 7, 7,
        6, 6, 6, 6, 6, 6 };
    // Subgroup sub reads expected[sub - 1]: 17 gives 8 and 25 gives 4, while 20 and 36, which have
    // no name, still belong to groups 8 and 6.
    for (int sub = 1; sub <= 36; ++sub)
        EXPECT_EQ(static_cast<int>(Talvo::getGroupOfSubGroup(static_cast<ChipSubGroupType>(sub))), expected[sub - 1])
            << "subgroup " << sub;

    // Out-of-range values, the 32-bit extremes included, fall to None.
    for (int sub : { 0, 37, -1, 1000, INT32_MIN, INT32_MAX })
        EXPECT_EQ(Talvo::getGroupOfSubGroup(static_cast<ChipSubGroupType>(sub)), ChipGroupType::None) << sub;

    // No value from -10 to 100 maps to group 3, so no subgroup at all leads to it.
    for (int sub = -10; sub <= 100; ++sub)
        EXPECT_NE(Talvo::getGroupOfSubGroup(static_cast<ChipSubGroupType>(sub)), ChipGroupType::SCSItoNXPbridge);
}

TEST(StringUtilities, ValueToHexStr)
{
    struct Case {
        std::uint16_t value;
        const char* text;
    };
    // The text is 0x followed by upper-case digits padded to at least four: 0x9F becomes 0x009F.
    for (const Case& c :
        std::vector<Case> { { 0, "0x0000" }, { 0xFFFF, "0xFFFF" }, { 0x1fc9, "0x1FC9" }, { 0x9F, "0x009F" },
            { 0xAB7E, "0xAB7E" }, { 0x0001, "0x0001" }, { 0x1000, "0x1000" }, { 0x0abc, "0x0ABC" } })
        EXPECT_EQ(Talvo::StringUtilities::valueToHexStr(c.value), c.text);

    // Wider types keep every digit; the four digits are a minimum.
    EXPECT_EQ(Talvo::StringUtilities::valueToHexStr(std::uint32_t { 0x12345 }), "0x12345");
    // An 8-bit value is still padded to four digits, not two.
    EXPECT_EQ(Talvo::StringUtilities::valueToHexStr(std::uint8_t { 0xA }), "0x000A");
    // Checked at compile time: the 16-bit call is declared not to throw.
    static_assert(noexcept(Talvo::StringUtilities::valueToHexStr(std::uint16_t { 1 })), "must not throw");
}

TEST(VidPidType, EqualityAndOrder)
{
    struct Case {
        VidPidType a;
        VidPidType b;
        bool less;
        bool equal;
    };
    const std::vector<Case> cases = {
        { { 0x1000, 0x0001 }, { 0x1000, 0x0002 }, true, false }, // same vendor: product decides
        { { 0x1000, 0xFFFF }, { 0x1001, 0x0000 }, true, false }, // smaller vendor first whatever the product
        { { 0x1001, 0x0000 }, { 0x1000, 0xFFFF }, false, false },
        { { 0x8000, 0x0001 }, { 0x7FFF, 0x0001 }, false, false }, // unsigned, not signed, comparison
        { { 0x0001, 0x8000 }, { 0x0001, 0x7FFF }, false, false },
        { { 0x1FC9, 0x0017 }, { 0x1FC9, 0x0017 }, false, true },
        { { 0x0017, 0x1FC9 }, { 0x1FC9, 0x0017 }, true, false }, // halves are not interchangeable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << std::hex << c.a.vid << ':' << c.a.pid << " vs " << c.b.vid << ':' << c.b.pid);
        // Order is by vendor first, then product, each compared as unsigned.
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(VidPidType, CompleteOnlyWithBothHalves)
{
    // An identity is complete only when both halves are nonzero; the default-constructed one is
    // not complete.
    EXPECT_TRUE((VidPidType { 0x1FC9, 0x0017 }).isComplete());
    EXPECT_FALSE((VidPidType { 0x1FC9, 0 }).isComplete());
    EXPECT_FALSE((VidPidType { 0, 0x0017 }).isComplete());
    EXPECT_FALSE((VidPidType {}).isComplete());
}
