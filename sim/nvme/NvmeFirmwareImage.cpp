/*
 * Builds, seals, checks and reads the simulated SSD's firmware images in the layout
 * NvmeFirmwareImage.h gives. makeNvmeImage fills the image, writes the revision and seals it last,
 * because the revision bytes lie inside the range the digest covers. checkNvmeImage runs its
 * checks in a fixed order and reports only the first one that fails.
 */
#include "NvmeFirmwareImage.h"

#include "FirmwareFiller.h"

#include <xxhash.h>

#include <algorithm>

namespace sim {

namespace {

constexpr char kMagic[4] = { 'N', 'V', 'F', 'W' };
constexpr std::size_t kLengthOffset = 4;
constexpr std::size_t kDigestOffset = 8;
constexpr std::size_t kRevisionSize = 8;

// Assembles `bytes` bytes starting at `at`, least significant first: the bytes 10 00 00 00 give
// 16.
std::uint64_t readLittle(const std::vector<std::uint8_t>& image, std::size_t at, std::size_t bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(image[at + i]) << (8 * i);
    return value;
}

void writeLittle(std::vector<std::uint8_t>& image, std::size_t at, std::size_t bytes, std::uint64_t value)
{
    for (std::size_t i = 0; i < bytes; ++i)
        image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t digestOf(const std::vector<std::uint8_t>& image)
{
    // Skips the magic, the length and the digest itself (bytes 0 to 15), so writing the digest
    // does not change what it covers.
    const std::size_t covered = kDigestOffset + 8;
    return XXH64(image.data() + covered, image.size() - covered, 0);
}

} // namespace

std::vector<std::uint8_t> makeNvmeImage(std::size_t size, const std::string& revision, std::uint32_t seed)
{
    // A requested size below 24 grows to the header size so that the header fields fit.
    std::vector<std::uint8_t> image = distinctFiller(std::max(size, kNvmeImageHeaderSize), seed);
    // The eight revision bytes are zeroed first so a shorter revision ends up zero padded; a
    // revision longer than 8 characters is cut to 8.
    std::fill_n(image.begin() + kNvmeImageRevisionOffset, kRevisionSize, 0);
    std::copy_n(revision.begin(), std::min(revision.size(), kRevisionSize),
        image.begin() + kNvmeImageRevisionOffset);
    sealNvmeImage(image);
    return image;
}

void sealNvmeImage(std::vector<std::uint8_t>& image)
{
    std::copy(std::begin(kMagic), std::end(kMagic), image.begin());
    writeLittle(image, kLengthOffset, 4, image.size());
    writeLittle(image, kDigestOffset, 8, digestOf(image));
}

NvmeImageCheck checkNvmeImage(const std::vector<std::uint8_t>& image)
{
    // The first failing check decides the result: a 100-byte image is TooShort even if its magic
    // is wrong.
    if (image.size() < kNvmeImageMinimumSize)
        return NvmeImageCheck::TooShort;
    if (!std::equal(std::begin(kMagic), std::end(kMagic), image.begin()))
        return NvmeImageCheck::WrongMagic;
    if (readLittle(image, kLengthOffset, 4) != image.size())
        return NvmeImageCheck::WrongLength;
    if (readLittle(image, kDigestOffset, 8) != digestOf(image))
        return NvmeImageCheck::WrongDigest;
    const auto revision = image.begin() + kNvmeImageRevisionOffset;
    if (std::all_of(revision, revision + kRevisionSize, [](std::uint8_t b) { return b == 0; }))
        return NvmeImageCheck::NoRevision;
    return NvmeImageCheck::Good;
}

std::string nvmeImageRevision(const std::vector<std::uint8_t>& image)
{
    const auto begin = image.begin() + kNvmeImageRevisionOffset;
    // Stops at the first zero byte or after 8 bytes: "KW01" followed by four zeros gives "KW01".
    return std::string(begin, std::find(begin, begin + kRevisionSize, 0));
}

} // namespace sim
