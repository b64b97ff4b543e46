/*
 * Builds, checks and reads simulated NXP firmware images. An image is filler bytes with a 4-byte
 * little-endian length header at the start and the tag line at offset 64. makeNxpImage writes that
 * layout, isWholeNxpImage compares the header against the real size, and readNxpTag parses the
 * first tag line back into the five version bytes.
 */
#include "NxpFirmware.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr std::size_t kTagOffset = 64;
constexpr std::size_t kLengthBytes = 4;

// Accepts upper-case digits only, so a tag written with lower-case hex fails readNxpTag.
int hexDigit(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string nxpTagLine(const NxpVersion& version)
{
    // The tag line is 20 characters, so 32 bytes leave room for the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "Ver:%02X-%02X.%02X.%02X.%02X\n\r", version[0], version[1], version[2], version[3],
        version[4]);
    return text;
}

std::vector<std::uint8_t> makeNxpImage(std::size_t size, const NxpVersion& version)
{
    const std::string tag = nxpTagLine(version);
    // The minimum is 64 plus 20 = 84 bytes, enough for the tag after the header and filler.
    std::vector<std::uint8_t> image(std::max(size, kTagOffset + tag.size()));
    // Filler that never spells "Ver:".
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0x80 | (i * 13));
    std::copy(tag.begin(), tag.end(), image.begin() + kTagOffset);
    // Runs after the tag is copied; offsets 0 to 3 never reach the tag at 64.
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        image[i] = static_cast<std::uint8_t>(image.size() >> (8 * i));
    return image;
}

bool isWholeNxpImage(const std::vector<std::uint8_t>& image)
{
    if (image.size() < kLengthBytes)
        return false;
    std::size_t announced = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        announced |= static_cast<std::size_t>(image[i]) << (8 * i);
    // Longer images pass; an image whose header says 100 but holds 60 bytes fails.
    return image.size() >= announced;
}

std::optional<NxpVersion> readNxpTag(const std::vector<std::uint8_t>& image)
{
    static const std::string kStart = "Ver:";
    const auto at = std::search(image.begin(), image.end(), kStart.begin(), kStart.end());
    // Five two-digit fields, four separators, the line end.
    const std::size_t kBody = 5 * 2 + 4 + 2;
    // Only the first "Ver:" counts: if it is malformed, later tags are not tried.
    if (at == image.end() || static_cast<std::size_t>(image.end() - at) < kStart.size() + kBody)
        return std::nullopt;
    const auto body = at + static_cast<std::ptrdiff_t>(kStart.size());
    NxpVersion version {};
    for (std::size_t field = 0; field < version.size(); ++field) {
        const auto digits = body + static_cast<std::ptrdiff_t>(field * 3);
        const int high = hexDigit(digits[0]);
        const int low = hexDigit(digits[1]);
        const std::uint8_t separator = digits[2];
        const std::uint8_t expected = field == 0 ? '-' : field == 4 ? 0x0A : '.';
        if (high < 0 || low < 0 || separator != expected)
            return std::nullopt;
        version[field] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (body[5 * 3] != 0x0D)
        return std::nullopt;
    return version;
}

} // namespace sim
