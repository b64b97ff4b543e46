/*
 * Checks that cfStringToStdString converts a platform string value only when every character fits
 * the requested encoding, and gives an empty string for null, empty, non-string or unconvertible
 * input. It also checks that the IOKit helpers turn UTF-32 text into one wide character per code
 * point and build string values from UTF-8.
 */
#include "CFStringConversion.h"
#include "IOKitUtilities.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::StringEncoding;
using platform::Value;
using platform::ValueRef;

TEST(CFStringConversion, WholeStringOrNothing)
{
    ValueRef accented(Value::stringFromUtf8("caf\xC3\xA9"));
    ValueRef empty(Value::stringFromUtf8(""));
    // A lone low surrogate is a valid UTF-16 unit but cannot be written as UTF-8, so only the
    // UTF-16 case converts it.
    ValueRef lone(Value::string(std::u16string { u'x', static_cast<char16_t>(0xDC00) }));
    ValueRef notString(Value::number(platform::NumberType::SInt32, 65));
    struct Case {
        const Value* in;
        StringEncoding enc;
        std::string expected;
    };
    // The expected UTF-16 bytes are little-endian: 'x' becomes 78 00 and the surrogate becomes 00
    // DC.
    const Case cases[] = {
        { nullptr, StringEncoding::UTF8, "" },
        { empty.get(), StringEncoding::UTF8, "" },
        { notString.get(), StringEncoding::UTF8, "" },
        { accented.get(), StringEncoding::UTF8, "caf\xC3\xA9" },
        { accented.get(), StringEncoding::Latin1, "caf\xE9" },
        { accented.get(), StringEncoding::ASCII, "" }, // not "caf": a cut text is no result
        { lone.get(), StringEncoding::UTF8, "" },
        { lone.get(), StringEncoding::UTF16, std::string("x\0\0\xDC", 4) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfStringToStdString(c.in, c.enc), c.expected);
}

TEST(CFStringConversion, WideTextHasOneCharacterPerCodePoint)
{
    namespace io = Talvo::IOKitUtilities;
    ValueRef emoji(Value::stringFromUtf8("a\xF0\x9F\x98\x80"));
    const std::wstring w = io::cfStringToStdWString(emoji.get(), StringEncoding::UTF32);
    // The four UTF-8 bytes form one code point, so "a" plus the emoji gives exactly two wide
    // characters.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(w[1]), 0x1F600u);
    EXPECT_EQ(io::cfStringToStdWString(nullptr, StringEncoding::UTF32), L"");

    EXPECT_EQ(io::cfStringFromUtf8(nullptr), nullptr);
    // Both null and empty input yield no string object at all.
    EXPECT_EQ(io::cfStringFromUtf8(""), nullptr);
    ValueRef made(io::cfStringFromUtf8("com_mirrane_IOSED01"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->utf8(), "com_mirrane_IOSED01");
}
