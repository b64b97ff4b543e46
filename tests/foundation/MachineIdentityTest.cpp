#include "MachineIdentity.h"

#include <gtest/gtest.h>

using Talvo::MachineIdentity::applicationUuid;

// Worked out with the openssl command line: HMAC-SHA-256 keyed with the machine id's 16 bytes over the
// application's identifier 9de002252b9d46f802b6efb55e0fa8a8 gives cd517456ab925ea71e58cc0b1b702187...;
// its first 16 bytes with byte 6 as 0x4e (version 4) and byte 8 as 0x9e (RFC 4122 variant).
TEST(MachineIdentity, KeyedHashOfTheMachineIdAsAnUpperCaseUuid)
{
    const std::string expected = "CD517456-AB92-4EA7-9E58-CC0B1B702187";
    const struct {
        const char* what;
        std::string text;
        std::string uuid;
    } cases[] = {
        { "as the file holds it", "0123456789abcdef0123456789abcdef\n", expected },
        { "upper-case digits", "0123456789ABCDEF0123456789ABCDEF", expected },
        { "white space around, a second line", " \t0123456789abcdef0123456789abcdef \r\nfedcba\n", expected },
        { "empty", "", "" },
        { "31 digits", "0123456789abcdef0123456789abcde\n", "" },
        { "33 digits", "0123456789abcdef0123456789abcdef0\n", "" },
        { "not hexadecimal", "0123456789abcdef0123456789abcdeg\n", "" },
        { "the digits on the second line", "\n0123456789abcdef0123456789abcdef\n", "" },
        { "a blank inside", "01234567 89abcdef0123456789abcdef", "" },
        { "already a UUID text", "01234567-89ab-cdef-0123-456789abcdef", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(applicationUuid(c.text), c.uuid) << c.what;
    // Another machine, another identifier; the machine id's digits do not show through.
    const std::string other = applicationUuid("0123456789abcdef0123456789abcdee");
    EXPECT_EQ(other.size(), 36u);
    EXPECT_NE(other, expected);
}
