#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The firmware image of the simulated NVMe SSD, as its controller checks it before a commit takes it
// (numbers least significant byte first):
//
// | offset | size | field |
// |---|---|---|
// | 0 | 4 | "NVFW" |
// | 4 | 4 | the image's length in bytes, this header included |
// | 8 | 8 | XXH64 (seed 0) of bytes 16 to the end |
// | 16 | 8 | firmware revision, ASCII, zero padded; never all zero |
// | 24 | | code |
//
// The digest covers everything after itself, so any byte changed on the way is found: in the magic or
// the length by their own check, in the digest or after it by the digest.
constexpr std::size_t kNvmeImageHeaderSize = 24;
constexpr std::size_t kNvmeImageRevisionOffset = 16;
// The smallest image the controller's loader takes: its header and boot block.
constexpr std::size_t kNvmeImageMinimumSize = 4096;

enum class NvmeImageCheck {
    Good,
    TooShort, // below kNvmeImageMinimumSize
    WrongMagic,
    WrongLength, // the header announces another length
    WrongDigest,
    NoRevision, // revision bytes all zero
};

// An image of `size` bytes (at least the header) with this revision (at most 8 characters; empty gives
// an all-zero revision) and a sealed header. Its code is distinctFiller(seed).
std::vector<std::uint8_t> makeNvmeImage(std::size_t size, const std::string& revision, std::uint32_t seed = 0);
// Writes the length and the digest of the image as it stands (at least the header).
void sealNvmeImage(std::vector<std::uint8_t>& image);
NvmeImageCheck checkNvmeImage(const std::vector<std::uint8_t>& image);
// The revision of an image that passes checkNvmeImage: its characters before the first zero byte.
std::string nvmeImageRevision(const std::vector<std::uint8_t>& image);

} // namespace sim
