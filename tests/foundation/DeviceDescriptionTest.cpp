/*
 * Checks the fixed device tables in Talvo's DeviceDescription code: the ordered list of known
 * device types, lookup by vendor and product identity, lookup by an NXP type byte, and the
 * per-family tables. Each test compares the returned DeviceDescription, which holds four strings
 * (full name, short name, vendor text and product text), against literal expectations. Vendor
 * texts are built from the two vendor constants through valueToHexStr. An all-empty description
 * means "not described" throughout. Sweeps over every product number pin the exact count of
 * described identities, so an identity that becomes described, or stops being described, fails a
 * test.
 */
#include "DeviceDescription.h"
#include "StringUtilities.h"
#include "VendorIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Talvo::DeviceDescription;
using Talvo::DeviceType;
using Talvo::VidPidType;

namespace {

// T and M are short aliases for the two vendor constants, used as the vid of every identity below.
constexpr std::uint16_t T = Talvo::TalvoVendorId;
constexpr std::uint16_t M = Talvo::MirraneVendorId;
// Expected vendor texts come from the formatter itself, so these tests pin the vendor field to its
// output rather than to a spelled-out text.
const std::string TText = Talvo::StringUtilities::valueToHexStr(T);
const std::string MText = Talvo::StringUtilities::valueToHexStr(M);
// The all-empty description that lookups give for an identity or type they do not describe;
// compared through DeviceDescription's operator==.
const DeviceDescription None { "", "", "", "" };

// Joins all four fields into one text so a failing comparison shows which field differs.
std::string show(const DeviceDescription& d)
{
    return "{" + d.fullName + " | " + d.shortName + " | " + d.vendor + " | " + d.product + "}";
}

} // namespace

TEST(DeviceDescription, KnownDeviceListInItsFixedOrder)
{
    // Pairs follow table position, not type order: type 12 sits after 15, so a row moved within
    // the table fails even when its type is unchanged. The last row, type 22, carries the empty
    // description.
    const std::vector<std::pair<int, DeviceDescription>> expected = {
        { 0, { "Talvo Stoven", "Stoven", MText, "0x5206" } },
        { 1, { "Talvo Pairon Dock", "Pairon Dock TBT3", TText, "0x109A" } },
        { 2, { "Talvo Grelm RAID Pro Drive", "Grelm RAID Pro", TText, "0x10A7" } },
        { 3, { "Talvo Grelm RAID Shuttle", "Grelm Shuttle", TText, "0x10C7" } },
        { 4, { "Talvo Pairon RAID", "Pairon RAID", TText, "0x10BF" } },
        { 5, { "Mirrane Quib", "Quib", MText, "0xAA17" } },
        { 6, { "Mirrane QuibNewChipSet", "QuibNewChipSet", MText, "0xAA1A" } },
        { 7, { "Talvo PirelkHDD", "PirelkHDD", TText, "0x10D6" } },
        { 8, { "Talvo K'6013", "Talvo K6013", TText, "0x1083" } },
        { 9, { "Talvo Feltro", "Feltro", TText, "0x10B8" } },
        { 10, { "Mirrane Tamsel", "Tamsel", MText, "" } },
        { 11, { "Mirrane Tamsel2", "Tamsel2", MText, "" } },
        { 13, { "Talvo Yskra", "Yskra", TText, "0x1096" } },
        { 14, { "Talvo GrelmSSD", "GrelmSSD", TText, "0x10CD" } },
        { 15, { "Mirrane Trulow", "Trulow", MText, "0x202D" } },
        { 12, { "Mirrane Quorrin", "Quorrin", MText, "" } },
        { 16, { "Mirrane Hadrel", "Hadrel", MText, "" } },
        { 17, { "Mirrane Velmora", "Velmora", MText, "" } },
        { 18, { "Talvo Benvast", "Benvast", TText, "0x10F7" } },
        { 19, { "Talvo Olvendra", "Olvendra", TText, "0x1109" } },
        { 20, { "Talvo Zeltan", "Zeltan", TText, "" } },
        { 21, { "Talvo Pimsek", "Pimsek", TText, "" } },
        { 22, None },
    };
    const auto& rows = Talvo::getKnownDevicesDescription();
    ASSERT_EQ(rows.size(), expected.size());
    // SCOPED_TRACE(i + 1) reports the row as a one-based position.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(static_cast<int>(rows[i].type), expected[i].first);
        EXPECT_EQ(rows[i].description, expected[i].second) << show(rows[i].description);
    }
    // Requires each call to return the same object, so a caller may keep the reference.
    EXPECT_EQ(&rows, &Talvo::getKnownDevicesDescription());
}

TEST(DeviceDescription, DescribeKnownVidPid)
{
    struct Case {
        VidPidType id;
        DeviceDescription expected;
    };
    // Family members echo their own pid, e.g. {M, 0x2001} gives product "0x2001". Other models
    // answer with one fixed row, e.g. {M, 0x201E} and {M, 0x201D} both give "0x202D". The swapped
    // cases {T, 0x2021} and {M, 0x1105} are empty, so vid and pid must both match.
    const std::vector<Case> cases = {
        // Families with several identities: the identity's own product text from the family table.
        { { M, 0x2021 }, { "Mirrane Tamsel", "Tamsel", MText, "0x2021" } },
        { { M, 0x2001 }, { "Mirrane Tamsel", "Tamsel", MText, "0x2001" } },
        { { M, 0x2053 }, { "Mirrane Tamsel2", "Tamsel2", MText, "0x2053" } },
        { { M, 0x2022 }, { "Mirrane Quorrin", "Quorrin", MText, "0x2022" } },
        { { M, 0xAB7B }, { "Mirrane Velmora", "Velmora", MText, "0xAB7B" } },
        { { M, 0xAC1A }, { "Mirrane Hadrel", "Hadrel", MText, "0xAC1A" } },
        { { T, 0x1093 }, { "Talvo Zeltan", "Zeltan", TText, "0x1093" } },
        { { T, 0x1100 }, { "Talvo Zeltan", "Zeltan", TText, "0x1100" } },
        { { T, 0x1105 }, { "Talvo Pimsek Mobile Drive", "Pimsek Mobile Drive", TText, "0x1105" } },
        { { T, 0x1106 }, { "Talvo Pimsek Mobile Drive", "Pimsek Mobile Drive", TText, "0x1106" } },
        { { T, 0x1107 }, { "Talvo Pimsek", "Pimsek", TText, "0x1107" } },
        { { T, 0x1108 }, { "Talvo Pimsek", "Pimsek", TText, "0x1108" } },
        // Other models: the model's row, whose product text may be another identity of the model.
        { { M, 0x201E }, { "Mirrane Trulow", "Trulow", MText, "0x202D" } },
        { { M, 0x201D }, { "Mirrane Trulow", "Trulow", MText, "0x202D" } },
        { { M, 0x5207 }, { "Talvo Stoven", "Stoven", MText, "0x5206" } },
        { { T, 0x0081 }, { "Talvo Pairon Dock", "Pairon Dock TBT3", TText, "0x109A" } },
        { { T, 0x0082 }, { "Talvo Grelm RAID Pro Drive", "Grelm RAID Pro", TText, "0x10A7" } },
        { { T, 0x10C8 }, { "Talvo Grelm RAID Shuttle", "Grelm Shuttle", TText, "0x10C7" } },
        { { T, 0x10CB }, { "Talvo Pairon RAID", "Pairon RAID", TText, "0x10BF" } },
        { { M, 0xAA1A }, { "Mirrane QuibNewChipSet", "QuibNewChipSet", MText, "0xAA1A" } },
        { { T, 0x10EA }, { "Talvo PirelkHDD", "PirelkHDD", TText, "0x10D6" } },
        { { T, 0x1083 }, { "Talvo K'6013", "Talvo K6013", TText, "0x1083" } },
        { { T, 0x10B8 }, { "Talvo Feltro", "Feltro", TText, "0x10B8" } },
        { { T, 0x1096 }, { "Talvo Yskra", "Yskra", TText, "0x1096" } },
        { { T, 0x10CD }, { "Talvo GrelmSSD", "GrelmSSD", TText, "0x10CD" } },
        { { T, 0x1102 }, { "Talvo Benvast", "Benvast", TText, "0x10F7" } },
        { { T, 0x1104 }, { "Talvo Olvendra", "Olvendra", TText, "0x1109" } },
        // Not described: signatures without a model, strangers, swapped vendors, the empty identity.
        { { 0x174C, 0x1153 }, None },
        { { T, 0x1052 }, None },
        { { 0x1FC9, 0x0017 }, None },
        { { M, 0x2099 }, None },
        { { T, 0x2021 }, None },
        { { M, 0x1105 }, None },
        { { 0, 0 }, None },
    };
    for (const Case& c : cases) {
        // Prints vid and pid in hex, so a failing case names the identity in the same base as the
        // table.
        SCOPED_TRACE(testing::Message() << std::hex << c.id.vid << ':' << c.id.pid);
        const DeviceDescription& d = Talvo::describeKnownVidPid(c.id);
        EXPECT_EQ(d, c.expected) << show(d);
    }
}

TEST(DeviceDescription, ExactlySixtyThreeIdentitiesAreDescribed)
{
    int described = 0;
    for (std::uint16_t vid : { T, M }) {
        // pid is 32-bit so the loop can reach 0xFFFF and stop; a 16-bit counter would wrap to 0
        // and never end. Two vendors times 65536 pids are swept.
        for (std::uint32_t pid = 0; pid <= 0xFFFF; ++pid) {
            if (!Talvo::describeKnownVidPid(VidPidType { vid, static_cast<std::uint16_t>(pid) }).isEmpty())
                ++described;
        }
    }
    // 63 is the total of described identities for both vendors.
    EXPECT_EQ(described, 63);
}

TEST(DeviceDescription, DescribeTypeByNXP)
{
    struct Case {
        int type;
        const char* fullName;
    };
    // Types 6, 7 and 9 to 13 are described. Type 8 sits between them and is empty, as are 0, 5, 14
    // and 255 at the edges.
    const std::vector<Case> cases = {
        { 6, "Talvo Pairon Dock" },
        { 7, "Talvo Grelm RAID Pro Drive" },
        { 9, "Talvo Pairon RAID" },
        { 10, "Talvo Stoven" },
        { 11, "Talvo Grelm RAID Shuttle" },
        { 12, "Talvo PirelkHDD" },
        { 13, "Mirrane Quib" },
        { 0, "" },
        { 8, "" },
        { 5, "" },
        { 14, "" },
        { 255, "" },
    };
    for (const Case& c : cases) {
        const DeviceDescription& d = Talvo::describeTypeByNXP(static_cast<std::uint8_t>(c.type));
        EXPECT_EQ(d.fullName, c.fullName) << c.type;
        // An empty expected name demands a wholly empty description, not just an empty full name.
        if (std::string(c.fullName).empty()) {
            EXPECT_TRUE(d.isEmpty()) << c.type << ' ' << show(d);
        }
    }
    // One full comparison checks the other three fields; it equals the type-1 row of the known
    // list.
    EXPECT_EQ(
        Talvo::describeTypeByNXP(6), (DeviceDescription { "Talvo Pairon Dock", "Pairon Dock TBT3", TText, "0x109A" }));

    int described = 0;
    // An int counter covers all 256 uint8 values without wrapping; exactly 7 of them are
    // described.
    for (int type = 0; type <= 0xFF; ++type)
        described += Talvo::describeTypeByNXP(static_cast<std::uint8_t>(type)).isEmpty() ? 0 : 1;
    EXPECT_EQ(described, 7);
}

TEST(DeviceDescription, FamilyTablesHoldTheEmptyEntryAndThrowOutside)
{
    using Lookup = std::function<const DeviceDescription&(VidPidType)>;
    struct Case {
        const char* name;
        Lookup lookup;
        VidPidType member;
        VidPidType outsider;
    };
    // Outsiders come either from another family or are the same pid under the other vendor, e.g.
    // {T, 0x2028} for Quorrin, so each table keys on both vid and pid.
    const std::vector<Case> cases = {
        { "Tamsel", Talvo::getTamselFullDescription, { M, 0x2050 }, { M, 0x204B } },
        { "Tamsel2", Talvo::getTamsel2FullDescription, { M, 0x204B }, { M, 0x2050 } },
        { "Quorrin", Talvo::getQuorrinFullDescription, { M, 0x2028 }, { T, 0x2028 } },
        { "Velmora", Talvo::getVelmoraFullDescription, { M, 0xAB79 }, { M, 0xAC15 } },
        { "Hadrel", Talvo::getHadrelFullDescription, { M, 0xAC15 }, { M, 0xAB79 } },
        { "Pimsek", Talvo::getPimsekFullDescription, { T, 0x1106 }, { T, 0x1109 } },
        { "Zeltan", Talvo::getZeltanFullDescription, { T, 0x10FF }, { T, 0x1105 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // {0, 0} is held by every family table and gives the empty description. {0, 1} and other
        // identities outside the table throw std::out_of_range instead.
        EXPECT_TRUE(c.lookup(VidPidType { 0, 0 }).isEmpty());
        const DeviceDescription& member = c.lookup(c.member);
        EXPECT_FALSE(member.fullName.empty());
        // A member's product text is its own pid as formatted by valueToHexStr.
        EXPECT_EQ(member.product, Talvo::StringUtilities::valueToHexStr(c.member.pid));
        EXPECT_THROW(c.lookup(c.outsider), std::out_of_range);
        EXPECT_THROW(c.lookup(VidPidType { 0, 1 }), std::out_of_range);
    }
}
