/*
 * Checks the common chip front, AbstractChipEntryPoint, against a private implementation with
 * fixed answers, along with the static helpers of the private base: error texts and classes,
 * serial trimming, device text widening, the info JSON layout and the update pre-checks. FixedChip
 * hands one FixedChipPrivate to the front as its owner and keeps a raw pointer to it, so a test
 * can change the answers and read the recorded getter calls through state while it calls through
 * chip. Each case builds a fresh FixedChip, so answers and recorded calls never carry over from
 * one case to the next.
 */
#include "AbstractChipEntryPoint.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Talvo::AbstractChipEntryPoint;
using Talvo::AbstractChipEntryPointPrivate;
using Talvo::ChipIOFeatures;
using Talvo::ChipUpdateErrorType;

namespace {

// A family with fixed answers that records which getters the base asks, in order.
class FixedChipPrivate : public AbstractChipEntryPointPrivate {
public:
    std::uint16_t vid = 0x174C;
    std::uint16_t pid = 0x0005;
    std::string serial = "00000000ABCDEF12";
    std::string version = "1.2.3";
    // An empty object by default, which the front leaves out of fillJSON.
    nlohmann::json specific = nlohmann::json::object();
    std::vector<ChipIOFeatures> features { ChipIOFeatures::Read };
    // Returned as it is by updatingErrorCode, so the front's description and error classes can be
    // checked for every code.
    ChipUpdateErrorType code = ChipUpdateErrorType::NoError;
    bool updateResult = false;
    // Mutable because the const getters append to it. The getter order test reads it after one
    // fillGeneralJSON.
    mutable std::vector<std::string> calls;

    bool validateEntryPoint() override { return true; }
    std::string getFirmwareVersion() override
    {
        calls.push_back("version");
        return version;
    }
    std::uint16_t getChipVID() const override
    {
        calls.push_back("vid");
        return vid;
    }
    std::uint16_t getChipPID() const override
    {
        calls.push_back("pid");
        return pid;
    }
    nlohmann::json fillSpecificJSON() override { return specific; }
    std::vector<ChipIOFeatures> getIOFeatures() const override { return features; }
    bool update(const nlohmann::json&) override { return updateResult; }
    ChipUpdateErrorType updatingErrorCode() const override { return code; }
    std::string getUsbBridgeSerial() const override
    {
        calls.push_back("serial");
        return serial;
    }
    Talvo::ChipSubGroupType getChipSubGroupType() const override { return Talvo::ChipSubGroupType::ASM1153E; }
    Talvo::ChipGroupType getChipGroupType() const override { return Talvo::ChipGroupType::ASMediaUSBtoSATAbridge; }
};

// state is a non-owning view of the object that chip owns, valid only as long as chip. chip is
// declared after state, so it is destroyed first.
struct FixedChip {
    FixedChipPrivate* state;
    AbstractChipEntryPoint chip;

    FixedChip()
        : FixedChip(new FixedChipPrivate)
    {
    }

private:
    // Delegating through the raw pointer lets one allocation feed both members: the unique_ptr
    // takes ownership and state keeps the address.
    explicit FixedChip(FixedChipPrivate* raw)
        : state(raw)
        , chip(std::unique_ptr<AbstractChipEntryPointPrivate>(raw))
    {
    }
};

} // namespace

// Codes 2 and 3 count as input-data errors, 1 and 4 to 9 as updating errors, and 0, 10, 11 and -1
// as neither, with an empty text. The casts reach values outside the listed codes.
TEST(ChipErrorTest, EveryCodeHasItsTextAndClass)
{
    struct Case {
        int code;
        const char* text;
        bool inputData;
        bool updating;
    };
    const Case cases[] = {
        { 0, "", false, false },
        { 1, "Chip in read only mode.", false, true },
        { 2, "JSON invalid or empty", true, false },
        { 3, "Firmware invalid or empty.", true, false },
        { 4, "Target drive is not access.", false, true },
        { 5, "Chip signature invalid or empty.", false, true },
        { 6, "Write configuration failed.", false, true },
        { 7, "Write firmware failed", false, true },
        { 8, "NXP update button not pressed", false, true },
        { 9, "Firmware check copy after write failed", false, true },
        { 10, "", false, false },
        { 11, "", false, false },
        { -1, "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto code = static_cast<ChipUpdateErrorType>(c.code);
        EXPECT_EQ(AbstractChipEntryPoint::getErrorDescription(code), c.text);
        // A fresh chip per case, so the front's description and classes are checked against the
        // same code the static lookup was given.
        FixedChip fixed;
        fixed.state->code = code;
        EXPECT_EQ(fixed.chip.updatingErrorCode(), code);
        EXPECT_EQ(fixed.chip.updatingErrorDescription(), c.text);
        EXPECT_EQ(fixed.chip.hasInputDataError(), c.inputData);
        EXPECT_EQ(fixed.chip.hasUpdatingError(), c.updating);
    }
}

// Zeros are cut only while the text is longer than eight characters, trailing ones before leading
// ones. For example, "0A0000000000" loses four trailing zeros and keeps its leading one,
// "00000000A" loses just one leading zero, and "10000000AB" has no zeros at either end to cut.
TEST(ChipSerialTest, ShortSerialDropsZeroPaddingAroundEightCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        { "00000000ABCDEF12", "ABCDEF12" },
        { "ABCDEF1200000000", "ABCDEF12" },
        { "000ABCDEF12", "ABCDEF12" },
        { "ABCDEF12345", "ABCDEF12345" },
        { "ABCDEF12", "ABCDEF12" },
        { "AB", "AB" },
        { "", "" },
        { "0000000000", "00000000" },
        { "0A0000000000", "0A000000" }, // zeros after the eighth character only
        { "00000000A", "0000000A" },
        { "10000000AB", "10000000AB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbstractChipEntryPointPrivate::trimSerialTo8Symbols(c.first), c.second) << c.first;
}

// With the default answers and an empty Specific, fillJSON and fillGeneralJSON give the same
// single Device record. VID and PID come out as 0x followed by four upper-case hex digits.
TEST(ChipInfoJsonTest, DeviceRecordWithoutSpecificWhenFamilyHasNone)
{
    FixedChip fixed;
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "Device": {
            "VID": "0x174C",
            "PID": "0x0005",
            "USBBridgeSerial": "00000000ABCDEF12",
            "USBBridgeSerialTrim8Symbols": "ABCDEF12",
            "FirmwareVersion": "1.2.3"
        }
    })");
    EXPECT_EQ(fixed.chip.fillJSON(), expected);
    EXPECT_EQ(fixed.chip.fillGeneralJSON(), expected);
}

// fillGeneralJSON asks each getter exactly once, in this order.
TEST(ChipInfoJsonTest, GettersAreAskedSerialFirstThenIdentifiersThenVersion)
{
    FixedChip fixed;
    fixed.chip.fillGeneralJSON();
    EXPECT_EQ(fixed.state->calls, (std::vector<std::string> { "serial", "vid", "pid", "version" }));
}

// Emptiness decides, not type: null, {} and [] leave Specific out. A non-empty array, an empty
// string and the number 0 are kept, and the record then has two keys.
TEST(ChipInfoJsonTest, SpecificIsAddedOnlyWhenItHoldsSomething)
{
    const std::pair<nlohmann::json, bool> cases[] = {
        { nlohmann::json(), false },
        { nlohmann::json::object(), false },
        { nlohmann::json::array(), false },
        { nlohmann::json { { "Key", "value" } }, true },
        { nlohmann::json::array({ 1 }), true },
        { nlohmann::json(""), true },
        { nlohmann::json(0), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.dump());
        FixedChip fixed;
        fixed.state->specific = c.first;
        const nlohmann::json info = fixed.chip.fillJSON();
        ASSERT_EQ(info.contains("Specific"), c.second);
        if (c.second) {
            EXPECT_EQ(info["Specific"], c.first);
        }
        EXPECT_EQ(info.size(), c.second ? 2u : 1u);
    }
}

// VID 0 pads to "0x0000" and 0xFFFF stays four digits. An empty serial and an empty version give
// empty strings, the trimmed serial included.
TEST(ChipInfoJsonTest, ZeroIdentifiersAndEmptySerialStayWellFormed)
{
    FixedChip fixed;
    fixed.state->vid = 0;
    fixed.state->pid = 0xFFFF;
    fixed.state->serial.clear();
    fixed.state->version.clear();
    const nlohmann::json device = fixed.chip.fillJSON()["Device"];
    EXPECT_EQ(device["VID"], "0x0000");
    EXPECT_EQ(device["PID"], "0xFFFF");
    EXPECT_EQ(device["USBBridgeSerial"], "");
    EXPECT_EQ(device["USBBridgeSerialTrim8Symbols"], "");
    EXPECT_EQ(device["FirmwareVersion"], "");
}

// The raw serial is 12 bytes, and the trimmed field drops its four leading zeros. In both fields
// each high byte comes out as two UTF-8 bytes, 0xE9 as C3 A9 and 0xFF as C3 BF, so dump() does not
// throw.
TEST(ChipInfoJsonTest, HighBytesOfDeviceTextsSerialiseAsLatin1Characters)
{
    FixedChip fixed;
    // Bytes cut from wide device texts: 0xE9 and 0xFF are not valid UTF-8 on their own.
    fixed.state->serial = std::string("0000AB\xE9\xFF-123", 12);
    const nlohmann::json info = fixed.chip.fillJSON();
    std::string text;
    ASSERT_NO_THROW(text = info.dump());
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "0000AB\xC3\xA9\xC3\xBF-123");
    EXPECT_EQ(info["Device"]["USBBridgeSerialTrim8Symbols"], "AB\xC3\xA9\xC3\xBF-123");
    EXPECT_NE(text.find("AB\xC3\xA9\xC3\xBF-123"), std::string::npos);
}

TEST(ChipInfoJsonTest, DeviceTextConversionKeepsAsciiAndWidensHighBytes)
{
    EXPECT_EQ(AbstractChipEntryPointPrivate::deviceTextToJson("Plain 123"), "Plain 123");
    // Bytes below 0x80, 0x7F included, stay as they are. 0x80 becomes C2 80 and 0xC0 becomes C3
    // 80, as in Latin-1 to UTF-8.
    EXPECT_EQ(AbstractChipEntryPointPrivate::deviceTextToJson(std::string("\x7F\x80\xC0", 3)), "\x7F\xC2\x80\xC3\x80");
}

// hasFeature looks the asked feature up in the list that getIOFeatures gives at the moment of the
// call, so a change to features shows at once. None counts only when it is listed itself.
TEST(ChipEntryPointTest, FeaturesAndForwardedResults)
{
    FixedChip fixed;
    fixed.state->features = { ChipIOFeatures::Read, ChipIOFeatures::Write };
    EXPECT_TRUE(fixed.chip.hasFeature(ChipIOFeatures::Read));
    EXPECT_TRUE(fixed.chip.hasFeature(ChipIOFeatures::Write));
    EXPECT_FALSE(fixed.chip.hasFeature(ChipIOFeatures::None));
    fixed.state->features = { ChipIOFeatures::None };
    EXPECT_FALSE(fixed.chip.hasFeature(ChipIOFeatures::Read));
    EXPECT_TRUE(fixed.chip.hasFeature(ChipIOFeatures::None));

    // update passes the family's result straight through, and the group getters forward the
    // family's values.
    EXPECT_FALSE(fixed.chip.update(nlohmann::json::object()));
    fixed.state->updateResult = true;
    EXPECT_TRUE(fixed.chip.update(nlohmann::json::object()));
    EXPECT_EQ(fixed.chip.getChipGroupType(), Talvo::ChipGroupType::ASMediaUSBtoSATAbridge);
    EXPECT_EQ(fixed.chip.getChipSubGroupType(), Talvo::ChipSubGroupType::ASM1153E);
}

TEST(ChipEntryPointTest, FrontRefusesToStartWithoutImplementation)
{
    // An empty unique_ptr is refused with std::invalid_argument at construction.
    EXPECT_THROW(AbstractChipEntryPoint(std::unique_ptr<AbstractChipEntryPointPrivate>()), std::invalid_argument);
}

// Each case runs acceptsUpdate, then updateImage only when accepted, twice: once with a log name
// and once without. With a name, a refusal must log "*** Error - FamilyPrivate::update - " plus
// its reason; with a null name nothing is logged. The checks go in order: write feature,
// emptiness, object type, image key, then the image itself.
TEST(ChipUpdateChecksTest, RefusalsInTheirOrderWithTheirCodesAndLines)
{
    using Empty = AbstractChipEntryPointPrivate::EmptyImage;
    // The file does not exist, so the image read from it is empty. Empty decides whether that is
    // refused with FirmwareInvalidOrEmpty or passed on as an empty image with NoError.
    const nlohmann::json emptyImage = { { "Bin", "/no/such/folder/firmware.bin" } };
    struct Case {
        const char* name;
        bool writable;
        nlohmann::json update;
        Empty empty;
        ChipUpdateErrorType code;
        const char* why; // null: accepted
    };
    const Case cases[] = {
        { "read-only comes first", false, nullptr, Empty::Refused, ChipUpdateErrorType::ChipInReadOnlyMode,
            "chip hasn't write feature" },
        { "null", true, nullptr, Empty::Refused, ChipUpdateErrorType::JsonInvalidOrEmpty, "json is empty" },
        { "empty object", true, nlohmann::json::object(), Empty::Refused, ChipUpdateErrorType::JsonInvalidOrEmpty,
            "json is empty" },
        { "empty array", true, nlohmann::json::array(), Empty::Refused, ChipUpdateErrorType::JsonInvalidOrEmpty,
            "json is empty" },
        { "array", true, nlohmann::json::array({ 1 }), Empty::Refused, ChipUpdateErrorType::JsonInvalidOrEmpty,
            "json is not an object" },
        { "number", true, 5, Empty::Refused, ChipUpdateErrorType::JsonInvalidOrEmpty, "json is not an object" },
        { "no image key", true, { { "Specific", 1 } }, Empty::Refused, ChipUpdateErrorType::JsonInvalidOrEmpty,
            "json doesn't contain bin or memory bin key" },
        { "empty image refused", true, emptyImage, Empty::Refused, ChipUpdateErrorType::FirmwareInvalidOrEmpty,
            "firmware image is empty" },
        { "empty image passed on", true, emptyImage, Empty::Passed, ChipUpdateErrorType::NoError, nullptr },
    };
    for (const Case& c : cases) {
        // The null name is cast so that both list elements have the same type.
        for (const char* logName : { "FamilyPrivate", static_cast<const char*>(nullptr) }) {
            SCOPED_TRACE(std::string(c.name) + (logName ? ", logged" : ", silent"));
            LogCapture capture("update-checks");
            ChipUpdateErrorType error = ChipUpdateErrorType::NoError;
            // error starts at NoError, so the accepted case proves that the checks leave it
            // untouched.
            bool accepted = AbstractChipEntryPointPrivate::acceptsUpdate(c.update, c.writable, error, logName);
            if (accepted) {
                const auto image = AbstractChipEntryPointPrivate::updateImage(c.update, c.empty, error, logName);
                accepted = image.has_value();
                if (accepted) {
                    EXPECT_TRUE(image->empty());
                }
            }
            EXPECT_EQ(accepted, c.why == nullptr);
            EXPECT_EQ(error, c.code);
            const std::string text = capture.text();
            if (c.why != nullptr && logName != nullptr) {
                EXPECT_NE(text.find(std::string("*** Error - FamilyPrivate::update - ") + c.why), std::string::npos)
                    << text;
            } else {
                EXPECT_EQ(text.find("*** Error"), std::string::npos) << text;
            }
        }
    }
}
