/*
 * Checks the readers of chip descriptions in JSON: identity pairs under Config, the Update object,
 * the group and subgroup strings, the identity-to-subgroup map built from a variant, and that
 * map's split by group. Each test parses literal documents and compares the result. Malformed or
 * mistyped parts give an empty result instead of an error. The last test runs a whole package
 * through findConfig and then filterConfigByGroup, and checks that only complete identities come
 * out.
 */
#include "ChipJsonUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using Talvo::ChipGroupType;
using Talvo::ChipSubGroupType;
using Talvo::SignatureMap;
using Talvo::VidPidType;
namespace ChipJsonUtils = Talvo::ChipJsonUtils;

namespace {

// Turns identities into plain int pairs, so expected values can be brace lists and the comparison
// keeps order and duplicates.
std::vector<std::pair<int, int>> pairsOf(const std::vector<VidPidType>& ids)
{
    std::vector<std::pair<int, int>> pairs;
    for (const VidPidType& id : ids)
        pairs.emplace_back(id.vid, id.pid);
    return pairs;
}

} // namespace

TEST(ChipJsonUtils, FindVidPidPairConfig)
{
    struct Case {
        const char* document;
        std::vector<std::pair<int, int>> pairs;
    };
    // Strings are read as hexadecimal with or without 0x, and JSON integers as decimal: "B" and 11
    // both give 0xB, which is why the third pair repeats the first. In the zero-half case, 65536
    // is left out along with the zero halves.
    const std::vector<Case> cases = {
        { R"({"Config": [{"VID": "0x1FC9", "PID": "0x0017"}]})", { { 0x1FC9, 0x0017 } } },
        // The second element lacks PID: first and third stay, in order.
        { R"({"Config": [{"VID": "1", "PID": "2"}, {"VID": "3"}, {"VID": "5", "PID": "6"}]})", { { 1, 2 }, { 5, 6 } } },
        // Document order and duplicates are kept; integers count as identifiers too.
        { R"({"Config": [{"VID": "B", "PID": "B"}, {"VID": "A", "PID": "A"}, {"VID": 11, "PID": 11}]})",
            { { 0xB, 0xB }, { 0xA, 0xA }, { 0xB, 0xB } } },
        // Elements that are not non-empty objects, or whose identifiers are not readable, are skipped.
        { R"({"Config": [7, "x", {}, [], {"VID": 1.5, "PID": "2"}, {"VID": "1", "PID": true}, {"VID": "9", "PID": "8"}]})",
            { { 9, 8 } } },
        // Identities with a zero half would match every device: left out.
        { R"({"Config": [{"VID": "", "PID": "1234"}, {"VID": "1234", "PID": ""}, {"VID": "zz", "PID": "1"},
                        {"VID": 65536, "PID": "1"}, {"VID": "0x0000", "PID": "0x0000"}, {"VID": "1", "PID": "0"},
                        {"VID": "0x2B61", "PID": "0x2021"}]})",
            { { 0x2B61, 0x2021 } } },
        // No usable Config.
        { R"({"Config": {"VID": "1", "PID": "2"}})", {} },
        { R"({"Config": []})", {} },
        { R"({"Config": "1:2"})", {} },
        { R"({"config": [{"VID": "1", "PID": "2"}]})", {} },
        { R"({})", {} },
        { R"([{"Config": [{"VID": "1", "PID": "2"}]}])", {} },
        { R"(null)", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // pairsOf gives an ordered list, so the reader must keep document order, not just return
        // the same set.
        EXPECT_EQ(pairsOf(ChipJsonUtils::findVidPidPairConfig(json::parse(c.document))), c.pairs);
    }
}

TEST(ChipJsonUtils, FindUpdateObj)
{
    const json chip = json::parse(R"({"Update": {"Bin": "fw.bin", "Specific": {"VID": "1"}}, "SubGroup": "Quib"})");
    // A usable Update object comes back whole, with every key inside it.
    EXPECT_EQ(ChipJsonUtils::findUpdateObj(chip), chip["Update"]);

    // An empty object, a non-object, null, a key in the wrong case, or a document that is not an
    // object each give a null value.
    for (const char* document : { R"({"Update": {}})", R"({"Update": "fw.bin"})", R"({"Update": ["fw.bin"]})",
             R"({"Update": null})", R"({"update": {"Bin": "x"}})", R"({})", R"([])", R"(7)" }) {
        SCOPED_TRACE(document);
        EXPECT_TRUE(ChipJsonUtils::findUpdateObj(json::parse(document)).is_null());
    }
}

TEST(ChipJsonUtils, FindGroupAndSubGroupText)
{
    struct Case {
        const char* document;
        const char* group;
        const char* subGroup;
    };
    // Strings come back as written, even ones that name no group; a non-string value, a wrong-case
    // key, or a document that is not an object gives an empty string.
    const std::vector<Case> cases = {
        { R"({"Group": "NXP", "SubGroup": "NXP_Stoven"})", "NXP", "NXP_Stoven" },
        { R"({"Group": "not a group name", "SubGroup": ""})", "not a group name", "" },
        { R"({"Group": 8, "SubGroup": ["Quib"]})", "", "" },
        { R"({"group": "NXP", "subGroup": "Quib"})", "", "" },
        { R"({})", "", "" },
        { R"(["Group", "NXP"])", "", "" },
        { R"("NXP")", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const json chip = json::parse(c.document);
        EXPECT_EQ(ChipJsonUtils::findGroupStr(chip), c.group);
        EXPECT_EQ(ChipJsonUtils::findSubGroupStr(chip), c.subGroup);
    }
}

TEST(ChipJsonUtils, FindConfig)
{
    // 15 is the value of ASMTamsel in the subgroup table.
    const auto tamsel = static_cast<ChipSubGroupType>(15);
    const SignatureMap both = { { VidPidType { 0x2B61, 0x2001 }, tamsel }, { VidPidType { 0x2B61, 0x2002 }, tamsel } };
    // The pairs are listed in the opposite order to both, so the result must not depend on
    // document order.
    const std::string pairs = R"("Config": [{"VID": "0x2B61", "PID": "0x2002"}, {"VID": "0x2B61", "PID": "0x2001"}])";

    struct Case {
        std::string document;
        SignatureMap expected;
    };
    // In the second case "2B61" and 11105 name the same vendor, and 8193 is 0x2001, so the first
    // two pairs are one identity and both is still the result.
    const std::vector<Case> cases = {
        { R"({"SubGroup": "ASMTamsel", )" + pairs + "}", both },
        // A pair met twice is inserted once.
        { R"({"SubGroup": "ASMTamsel", "Config": [{"VID": "2B61", "PID": "2001"}, {"VID": 11105, "PID": 8193},
                                                {"VID": "2B61", "PID": "2002"}]})",
            both },
        // Names with blanks are names too.
        { R"({"SubGroup": "JMicron Chip", "Config": [{"VID": "1", "PID": "2"}]})",
            { { VidPidType { 1, 2 }, static_cast<ChipSubGroupType>(29) } } },
        // Without a known subgroup name nothing is configured, however good the pairs.
        { "{" + pairs + "}", {} },
        { R"({"SubGroup": "", )" + pairs + "}", {} },
        { R"({"SubGroup": "ASMtamsel", )" + pairs + "}", {} },
        { R"({"SubGroup": "ASMTamsel ", )" + pairs + "}", {} },
        { R"({"SubGroup": 15, )" + pairs + "}", {} },
        // Without pairs there is nothing to configure.
        { R"({"SubGroup": "ASMTamsel"})", {} },
        { R"({"SubGroup": "ASMTamsel", "Config": [{"VID": "", "PID": ""}]})", {} },
        { R"([])", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(ChipJsonUtils::findConfig(json::parse(c.document)), c.expected);
    }
}

TEST(ChipJsonUtils, FilterConfigByGroup)
{
    // The casts let the cases use the plain numbers of the two tables.
    const auto sub = [](int value) { return static_cast<ChipSubGroupType>(value); };
    const auto group = [](int value) { return static_cast<ChipGroupType>(value); };
    const VidPidType a { 1, 1 }, b { 1, 2 }, c { 2, 1 }, d { 3, 3 }, e { 4, 4 }, f { 5, 5 }, g { 6, 6 };

    // 15, 25 and 27 belong to groups 1, 4 and 5, so each entry gets a bucket of its own.
    const Talvo::GroupConfigMap split
        = ChipJsonUtils::filterConfigByGroup({ { a, sub(15) }, { b, sub(25) }, { c, sub(27) } });
    const Talvo::GroupConfigMap expected
        = { { group(1), { { a, sub(15) } } }, { group(4), { { b, sub(25) } } }, { group(5), { { c, sub(27) } } } };
    EXPECT_EQ(split, expected);

    // The bridge subgroups 13 and 14 land in group 1, never in group 3; subgroups without a name still
    // have a group, and values outside 1 to 36 gather under group 0.
    const Talvo::GroupConfigMap edges = ChipJsonUtils::filterConfigByGroup({ { a, sub(13) }, { b, sub(14) },
        { c, sub(20) }, { d, sub(36) }, { e, sub(0) }, { f, sub(37) }, { g, sub(28) } });
    // Following the subgroup table, 20 lands in 8, 36 in 6 and 28 in 2, while 0 and 37 share the
    // None bucket, group 0.
    const Talvo::GroupConfigMap expectedEdges = {
        { group(1), { { a, sub(13) }, { b, sub(14) } } },
        { group(8), { { c, sub(20) } } },
        { group(6), { { d, sub(36) } } },
        { group(0), { { e, sub(0) }, { f, sub(37) } } },
        { group(2), { { g, sub(28) } } },
    };
    EXPECT_EQ(edges, expectedEdges);
    // No bucket, not even an empty one, exists for group 3.
    EXPECT_EQ(edges.count(group(3)), 0u);

    // An empty input gives no buckets.
    EXPECT_TRUE(ChipJsonUtils::filterConfigByGroup({}).empty());
}

TEST(ChipJsonUtils, MalformedPackageSelectsNoDeviceByWildcard)
{
    // A package whose variants mix good and broken identifiers: only complete identities may reach
    // discovery, in any group.
    const json package = json::parse(R"({
        "Chips": [
            {"Group": "ASMedia USB to SATA bridge", "ChipVariants": [
                {"SubGroup": "ASMTamsel", "Config": [{"VID": "", "PID": ""}, {"VID": "0x2B61", "PID": "0x2021"}]},
                {"SubGroup": "ASM1153", "Config": [{"VID": "0x2E7A", "PID": "garbage"}]}]},
            {"Group": "NXP", "ChipVariants": [
                {"SubGroup": "NXP_Stoven", "Config": [{"VID": 65536, "PID": "0x5207"}, {"VID": "0x2B61", "PID": 0}]}]}
        ]})");
    // Merges the pairs of every variant of every chip before splitting them by group.
    SignatureMap merged;
    for (const json& chip : package["Chips"]) {
        for (const json& variant : chip["ChipVariants"]) {
            // Each variant gives only complete pairs: the ASMTamsel one keeps 0x2B61:0x2021, the
            // ASM1153 pair has an unreadable PID, and each NXP_Stoven pair has a half that is out
            // of range or zero.
            const SignatureMap config = ChipJsonUtils::findConfig(variant);
            merged.insert(config.begin(), config.end());
        }
    }
    const Talvo::GroupConfigMap split = ChipJsonUtils::filterConfigByGroup(merged);
    // Because NXP_Stoven contributes nothing, the NXP group gets no bucket and one group remains.
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split.at(ChipGroupType::ASMediaUSBtoSATAbridge),
        (SignatureMap { { VidPidType { 0x2B61, 0x2021 }, ChipSubGroupType::ASMTamsel } }));
}
