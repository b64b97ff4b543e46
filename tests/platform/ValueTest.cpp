/*
 * Tests Value: numbers stored at one width and read at another, string conversion into several
 * encodings with character and byte counts, unpaired surrogates, invalid UTF-8, and counted
 * containers with deep comparison. Every value is held in a ValueRef, so it is released at scope
 * end, which the live-count test relies on.
 */
#include "registry/Value.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::NumberType;
using platform::StringEncoding;
using platform::Value;
using platform::ValueRef;

// Reading at a narrower width keeps the low bits and sign-extends them. For example, 0xFFFF read
// as 16-bit gives -1, 0x8000 gives -32768, and 0x1FF read as 8-bit gives -1. Storing at a narrow
// width truncates at once: 0x180 stored as 8-bit becomes -128, and widening later keeps that
// value.
TEST(Value, NumbersReadIntoANarrowerWidthKeepTheLowBitsAsSigned)
{
    struct Case {
        NumberType stored;
        std::int64_t value;
        NumberType readAs;
        std::int64_t expected;
    };
    const Case cases[] = {
        { NumberType::SInt32, 0x12345, NumberType::SInt16, 0x2345 },
        { NumberType::SInt32, 0xFFFF, NumberType::SInt16, -1 },
        { NumberType::SInt32, 0x8000, NumberType::SInt16, -32768 },
        { NumberType::SInt64, 0x1FF, NumberType::SInt8, -1 },
        { NumberType::SInt64, 0x7F, NumberType::SInt8, 127 },
        { NumberType::SInt16, -2, NumberType::SInt64, -2 },
        { NumberType::SInt8, 0x180, NumberType::SInt32, -128 }, // truncated when stored already
        { NumberType::SInt64, 1000204886016, NumberType::SInt64, 1000204886016 },
    };
    for (const Case& c : cases) {
        ValueRef v(Value::number(c.stored, c.value));
        std::int64_t out = 0;
        ASSERT_TRUE(v->numberValue(c.readAs, out));
        EXPECT_EQ(out, c.expected) << c.value;
    }
    ValueRef s(Value::stringFromUtf8("12"));
    std::int64_t out = 7;
    // A string is never parsed as a number, even when it holds digits, so numberValue returns
    // false.
    EXPECT_FALSE(s->numberValue(NumberType::SInt32, out));
}

TEST(Value, StringConversionByEncoding)
{
    // "é😀": one BMP character and one outside it (a surrogate pair in storage).
    ValueRef s(Value::stringFromUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
    ASSERT_TRUE(s);
    // length counts UTF-16 units, so the surrogate pair counts as two.
    EXPECT_EQ(s->length(), 3u);

    struct Case {
        StringEncoding enc;
        std::size_t converted;
        std::size_t bytes;
    };
    const Case cases[] = {
        { StringEncoding::UTF8, 3, 2 + 4 },
        { StringEncoding::UTF16, 3, 6 },
        { StringEncoding::UTF32, 3, 8 },
        { StringEncoding::Latin1, 1, 1 }, // stops before the emoji
        { StringEncoding::ASCII, 0, 0 },
    };
    for (const Case& c : cases) {
        std::size_t used = 99;
        // getBytes returns the UTF-16 units converted and reports the bytes in used. With a null
        // buffer it only measures. Without a loss byte, conversion stops at the first character
        // the encoding cannot hold: Latin-1 gets one character and ASCII none. In UTF-32 the pair
        // becomes one 4-byte code point, so 8 bytes in all.
        EXPECT_EQ(s->getBytes(0, s->length(), c.enc, 0, false, nullptr, 0, &used), c.converted);
        EXPECT_EQ(used, c.bytes);
    }

    std::uint8_t buf[16] = {};
    std::size_t used = 0;
    ASSERT_EQ(s->getBytes(0, 3, StringEncoding::UTF32, 0, false, buf, sizeof buf, &used), 3u);
    char32_t cps[2];
    std::memcpy(cps, buf, 8);
    EXPECT_EQ(cps[0], U'\u00E9');
    EXPECT_EQ(cps[1], U'\U0001F600');

    // A loss byte stands in for what the encoding cannot hold.
    ASSERT_EQ(s->getBytes(0, 3, StringEncoding::ASCII, '?', false, buf, sizeof buf, &used), 3u);
    // Each of the two characters becomes one '?', and all 3 units count as converted.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), used), "??");

    // A buffer too small stops before the character that does not fit.
    EXPECT_EQ(s->getBytes(0, 3, StringEncoding::UTF8, 0, false, buf, 5, &used), 1u);
    // Five bytes hold the 2-byte first character but not the 4-byte second one.
    EXPECT_EQ(used, 2u);

    // External representation puts a byte-order mark first.
    ASSERT_EQ(s->getBytes(0, 1, StringEncoding::UTF32, 0, true, buf, sizeof buf, &used), 1u);
    // The 4-byte mark comes before the 4-byte character, giving 8 bytes.
    EXPECT_EQ(used, 8u);
    char32_t bom = 0;
    std::memcpy(&bom, buf, 4);
    EXPECT_EQ(bom, U'\uFEFF');
}

TEST(Value, LoneSurrogateConvertsOnlyToUtf16)
{
    ValueRef s(Value::string(std::u16string { u'a', static_cast<char16_t>(0xD800), u'b' }));
    std::size_t used = 0;
    // The lone surrogate stops UTF-8 and UTF-32 after 'a', while UTF-16 copies all three units.
    // utf8() puts a replacement sequence in its place and carries on.
    EXPECT_EQ(s->getBytes(0, 3, StringEncoding::UTF8, 0, false, nullptr, 0, &used), 1u);
    EXPECT_EQ(s->getBytes(0, 3, StringEncoding::UTF32, 0, false, nullptr, 0, &used), 1u);
    EXPECT_EQ(s->getBytes(0, 3, StringEncoding::UTF16, 0, false, nullptr, 0, &used), 3u);
    EXPECT_EQ(s->utf8(),
        "a\xEF\xBF\xBD"
        "b");
}

TEST(Value, InvalidUtf8MakesNoString)
{
    // Each bad input is rejected whole with nullptr rather than partly decoded.
    for (const char* bad : { "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF" })
        EXPECT_EQ(Value::stringFromUtf8(bad), nullptr) << bad;
}

// liveCount counts every Value still alive. dict, inner, n and the boolean kept by dict after its
// temporary ValueRef goes make four. copy is separate from dict, so changing dict's flag
// afterwards makes them unequal. Numbers of different widths compare equal by value. Everything is
// freed when the ValueRefs leave the scope.
TEST(Value, ContainersCountLiveValuesAndCompareDeeply)
{
    const std::size_t before = Value::liveCount();
    {
        ValueRef dict(Value::dictionary());
        ValueRef inner(Value::array());
        ValueRef n(Value::number(NumberType::SInt8, 5));
        inner->append(n.get());
        dict->set("list", inner.get());
        dict->set("flag", ValueRef(Value::boolean(true)).get());
        EXPECT_EQ(Value::liveCount(), before + 4);

        ValueRef copy(dict->copy());
        EXPECT_TRUE(copy->equals(dict.get()));
        // Equal numbers compare by value whatever their widths.
        ValueRef wide(Value::number(NumberType::SInt64, 5));
        EXPECT_TRUE(wide->equals(n.get()));
        EXPECT_TRUE(inner->at(0)->equals(wide.get()));
        dict->set("flag", ValueRef(Value::boolean(false)).get());
        EXPECT_FALSE(copy->equals(dict.get()));
        EXPECT_TRUE(copy->containsValue(ValueRef(Value::boolean(true)).get()));
    }
    EXPECT_EQ(Value::liveCount(), before);
}
