/*
 * Checks two JSON helpers from DeviceJsonUtils against parsed nlohmann::json documents.
 * getVidOrPid reads one named member as a 16-bit identifier, returns whether it succeeded, and
 * writes its out parameter only then. findDescription fills only the two name fields of a
 * DeviceDescription, from "WinType" and "UnixType". Each case table pairs a document text with the
 * expected outcome, so every accepted and rejected member type is pinned.
 */
#include "DeviceJsonUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using Talvo::DeviceJsonUtils::findDescription;
using Talvo::DeviceJsonUtils::getVidOrPid;

TEST(DeviceJsonUtils, GetVidOrPid)
{
    struct Case {
        const char* document; // parsed; the member read is "VID"
        bool ok;
        std::uint16_t result;
    };
    // Sentinel preloaded into result before each call; a failing case must return false and leave
    // 0xBEEF, proving nothing was written.
    constexpr std::uint16_t untouched = 0xBEEF;
    // Hex texts clamp: "12345" is 0x12345, above 0xFFFF, so it gives 0xFFFF. Integers keep only
    // the low 16 bits: 70000 is 0x11170 and gives 0x1170, 65536 gives 0, and -1 and 2^64-1 give
    // 0xFFFF. Texts with no hex digits, such as "", " " or "0x", still succeed with 0.
    const std::vector<Case> cases = {
        // Texts are hexadecimal, "0x" optional, leading blanks skipped, trailing rubbish ignored.
        { R"({"VID": "0x1fc9"})", true, 0x1FC9 },
        { R"({"VID": "0X1FC9"})", true, 0x1FC9 },
        { R"({"VID": "1FC9"})", true, 0x1FC9 },
        { R"({"VID": "  1fc9"})", true, 0x1FC9 },
        { R"({"VID": "1fc9zz"})", true, 0x1FC9 },
        { R"({"VID": "0017"})", true, 0x0017 },
        { R"({"VID": "ffff"})", true, 0xFFFF },
        { R"({"VID": "12345"})", true, 0xFFFF },
        { R"({"VID": "0x10000"})", true, 0xFFFF },
        { R"({"VID": ""})", true, 0 },
        { R"({"VID": "zz"})", true, 0 },
        { R"({"VID": " "})", true, 0 },
        { R"({"VID": "0x"})", true, 0 },
        // Integers are taken at their value and cut to 16 bits.
        { R"({"VID": 8137})", true, 0x1FC9 },
        { R"({"VID": 65535})", true, 0xFFFF },
        { R"({"VID": 65536})", true, 0 },
        { R"({"VID": 70000})", true, 0x1170 },
        { R"({"VID": -1})", true, 0xFFFF },
        { R"({"VID": 18446744073709551615})", true, 0xFFFF },
        // Anything else is not an identifier.
        { R"({"VID": 1.5})", false, untouched },
        { R"({"VID": 8137.0})", false, untouched },
        { R"({"VID": true})", false, untouched },
        { R"({"VID": null})", false, untouched },
        { R"({"VID": ["1FC9"]})", false, untouched },
        { R"({"VID": {"v": "1FC9"}})", false, untouched },
        { R"({"vid": "1FC9"})", false, untouched },
        { R"({"PID": "1FC9"})", false, untouched },
        { R"({})", false, untouched },
        { R"(["VID", "1FC9"])", false, untouched },
        { R"("VID")", false, untouched },
        { R"(null)", false, untouched },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        std::uint16_t result = untouched;
        // Each document is parsed fresh. The member asked for is "VID", so "vid" and "PID" are not
        // found, and non-object documents fail.
        EXPECT_EQ(getVidOrPid("VID", json::parse(c.document), result), c.ok);
        EXPECT_EQ(result, c.result);
    }
}

TEST(DeviceJsonUtils, FindDescription)
{
    struct Case {
        const char* document;
        const char* fullName;
        const char* shortName;
    };
    // Each name is taken only when its member is a string. Wrong types, null, lowercase keys and
    // non-object documents leave it empty. The two fields are read independently: {"WinType": 5,
    // "UnixType": "X"} gives "" and "X".
    const std::vector<Case> cases = {
        { R"({"WinType": "Win name", "UnixType": "Mac name"})", "Win name", "Mac name" },
        { R"({"WinType": 5, "UnixType": "X"})", "", "X" },
        { R"({"WinType": "W"})", "W", "" },
        { R"({"UnixType": ["X"], "WinType": null})", "", "" },
        { R"({"wintype": "W", "unixtype": "U"})", "", "" },
        { R"({})", "", "" },
        { R"(["W", "U"])", "", "" },
        { R"("W")", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const Talvo::DeviceDescription d = findDescription(json::parse(c.document));
        EXPECT_EQ(d.fullName, c.fullName);
        EXPECT_EQ(d.shortName, c.shortName);
        // Vendor and product stay empty in every case shown.
        EXPECT_EQ(d.vendor, "");
        EXPECT_EQ(d.product, "");
    }
}
