// The NXP core: the firmware tag, the version text and the hardware-type table.

#include "AbstractNXPChipEntryPoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Talvo::AbstractNXPChipEntryPointPrivate;
using Talvo::ChipSubGroupType;
using Talvo::NXPVersion;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Some firmware bytes, the text, then the bytes after it.
Bytes imageWith(const std::string& text)
{
    // Wraps the text in four bytes before it and three after, some of them zero, so the tag has to
    // be found inside binary data rather than at the start. The lengths are given explicitly so
    // that the zero bytes are kept.
    const std::string bytes = std::string("\x00\x12\xFE\x56", 4) + text + std::string("\x00\x11\x22", 3);
    return Bytes(bytes.begin(), bytes.end());
}

// The tag line must end with "\n" followed by "\r", in that order. The "carriage return first"
// case shows that "\r\n" is not accepted.
std::string lineOf(const std::string& tag)
{
    return tag + "\n\r";
}

// tagged is the flag validateFirmware should report. version is the expected result, which stays
// all zero whenever no tag is read.
struct TagCase {
    const char* name;
    std::string text;
    bool tagged;
    NXPVersion version;
};

} // namespace

TEST(NXPTag, ReadsTheVersionOfTheFirstTagLine)
{
    const std::vector<TagCase> cases = {
        { "plain tag", lineOf("Ver:0A-01.00.02.1F"), true, { 0x0A, 0x01, 0x00, 0x02, 0x1F } },
        { "carriage return first", "Ver:0A-01.00.02.1F\r\n", false, {} },
        { "no line end", "Ver:0A-01.00.02.1F", false, {} },
        { "lower-case digits", lineOf("Ver:0a-01.00.02.1F"), false, {} },
        { "any separator after the hyphen", lineOf("Ver:0A-01x00x02x1F"), true, { 0x0A, 0x01, 0x00, 0x02, 0x1F } },
        { "first separator not a hyphen", lineOf("Ver:0A.01.00.02.1F"), false, {} },
        { "last repetition counts", lineOf("Ver:1A2B-01.00.02.1F"), true, { 0x2B, 0x01, 0x00, 0x02, 0x1F } },
        { "single digits", lineOf("Ver:D-1.0.3.4"), true, { 0x0D, 0x01, 0x00, 0x03, 0x04 } },
        { "text after the fields", lineOf("Ver:0A-01.00.02.1F beta"), false, {} },
        { "only the first tag counts", lineOf("Ver:zz") + lineOf("Ver:0A-01.00.02.1F"), false, {} },
        { "no tag", "Version 0A-01.00.02.1F\n\r", false, {} },
        // 32 characters from "V" to the line feed: still read.
        { "32 characters", lineOf("Ver:" + std::string(16, 'A') + "-01.00.02.1F"), true,
            { 0xAA, 0x01, 0x00, 0x02, 0x1F } },
        // Longer than any real tag: not matched at all, however it looks.
        { "33 characters", lineOf("Ver:" + std::string(17, 'A') + "-01.00.02.1F"), false, {} },
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts at the opposite of the expected value, so the check proves that
        // validateFirmware writes it whether it finds a tag or not.
        bool found = !c.tagged;
        // Returns the parsed version and reports through the pointer whether a tag line was found.
        const NXPVersion version = AbstractNXPChipEntryPointPrivate::validateFirmware(imageWith(c.text), &found);
        EXPECT_EQ(found, c.tagged);
        EXPECT_EQ(version, c.version);
    }
}

TEST(NXPTag, ShortOrEmptyImagesAreNotTagged)
{
    // The empty image, "Ver" and "Ver:" are all too short to hold a tag. Each gives the all-zero
    // version and clears a flag that started out true.
    for (const Bytes& image : { Bytes {}, Bytes { 'V', 'e', 'r' }, Bytes { 'V', 'e', 'r', ':' } }) {
        bool found = true;
        EXPECT_EQ(AbstractNXPChipEntryPointPrivate::validateFirmware(image, &found), NXPVersion {});
        EXPECT_FALSE(found);
    }
    // The flag is optional.
    EXPECT_EQ(AbstractNXPChipEntryPointPrivate::validateFirmware(imageWith(lineOf("Ver:0C-02.00.00.01"))),
        (NXPVersion { 0x0C, 0x02, 0x00, 0x00, 0x01 }));
}

// Each of the five bytes becomes two upper-case hex digits, and the results are joined by dots.
// {0xFF, 0xAB, 0x10, 0x09, 0xC0} gives "FF.AB.10.09.C0".
TEST(NXPVersionText, FiveUpperCaseHexBytesJoinedByDots)
{
    EXPECT_EQ(AbstractNXPChipEntryPointPrivate::nxpVersionString({ 0x0A, 0x01, 0x00, 0x02, 0x1F }), "0A.01.00.02.1F");
    EXPECT_EQ(AbstractNXPChipEntryPointPrivate::nxpVersionString({}), "00.00.00.00.00");
    EXPECT_EQ(AbstractNXPChipEntryPointPrivate::nxpVersionString({ 0xFF, 0xAB, 0x10, 0x09, 0xC0 }), "FF.AB.10.09.C0");
}

TEST(NXPHardwareType, MapsToTheSubGroup)
{
    // The hardware type is the first byte of the version. Values 6, 7 and 9 to 13 map to a
    // subgroup; 8, and anything below 6 or above 13, maps to None.
    const std::vector<std::pair<std::uint8_t, ChipSubGroupType>> cases = {
        { 0, ChipSubGroupType::None },
        { 5, ChipSubGroupType::None },
        { 6, ChipSubGroupType::NXP_PaironDock },
        { 7, ChipSubGroupType::NXP_GrelmRAIDPro },
        { 8, ChipSubGroupType::None },
        { 9, ChipSubGroupType::NXP_Wexamb },
        { 10, ChipSubGroupType::NXP_Stoven },
        { 11, ChipSubGroupType::NXP_GrelmShuttle },
        { 12, ChipSubGroupType::NXP_PirelkHDD },
        { 13, ChipSubGroupType::NXP_ASMediaBridgeQuib },
        { 14, ChipSubGroupType::None },
        { 0xFF, ChipSubGroupType::None },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        // Only the first byte decides the result; the other four stay fixed at 1, 2, 3 and 4.
        EXPECT_EQ(AbstractNXPChipEntryPointPrivate::describeByNXP({ c.first, 1, 2, 3, 4 }), c.second);
    }
    // Pins the numeric value of NXP_GrelmShuttle at 20, which differs from its hardware type of
    // 11.
    EXPECT_EQ(static_cast<int>(ChipSubGroupType::NXP_GrelmShuttle), 20);
}
