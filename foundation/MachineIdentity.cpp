/*
 * Derives a per-application machine identifier. applicationUuid trims the first line of the
 * machine-id text and parses its 32 hexadecimal digits into 16 bytes. It keys an HMAC-SHA-256 of
 * kApplicationId with them, then formats the marked first half of the digest through
 * uuidTextFromHexDigits.
 */
#include "MachineIdentity.h"

#include "StringUtilities.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace Talvo {
namespace MachineIdentity {

namespace {

// Names this application in the derivation; not a secret (the machine id is what stays hidden).
constexpr std::array<uint8_t, 16> kApplicationId
    = { 0x9d, 0xe0, 0x02, 0x25, 0x2b, 0x9d, 0x46, 0xf8, 0x02, 0xb6, 0xef, 0xb5, 0x5e, 0x0f, 0xa8, 0xa8 };

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string applicationUuid(const std::string& machineIdText)
{
    size_t begin = 0;
    // Only the first line counts. The newline is cut here, so isSpace needs no '\n', and a
    // trailing '\r' is trimmed like a blank.
    size_t end = machineIdText.find('\n');
    if (end == std::string::npos)
        end = machineIdText.size();
    while (begin < end && isSpace(machineIdText[begin]))
        ++begin;
    while (end > begin && isSpace(machineIdText[end - 1]))
        --end;
    if (end - begin != 32)
        return std::string();
    std::array<uint8_t, 16> machineId {};
    for (size_t i = 0; i < machineId.size(); ++i) {
        const int high = hexValue(machineIdText[begin + 2 * i]);
        const int low = hexValue(machineIdText[begin + 2 * i + 1]);
        if (high < 0 || low < 0)
            return std::string();
        // Digits are read in pairs, high nibble first: "9F" gives 159.
        machineId[i] = static_cast<uint8_t>(high * 16 + low);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()), kApplicationId.data(),
            kApplicationId.size(), digest, &length)
        || length < 16)
        return std::string();
    // Version bits: the high nibble becomes 4, so 0xA7 becomes 0x47. The next line sets the two
    // top bits of byte 8 to 10, so 0xF3 becomes 0xB3.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    std::string digits;
    for (size_t i = 0; i < 16; ++i) {
        char pair[3];
        // Lower-case digits are fine here: uuidTextFromHexDigits upper-cases them and inserts the
        // dashes.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        digits += pair;
    }
    return StringUtilities::uuidTextFromHexDigits(digits);
}

} // namespace MachineIdentity
} // namespace Talvo
