#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// An NXP micro-controller's firmware identity: hardware type, version, major, minor, sub-version.
using NxpVersion = std::array<std::uint8_t, 5>;

// The "Ver:" line every NXP firmware image carries: "Ver:" and the five bytes as two upper-case
// hexadecimal digits each ("0A-01.00.02.1F"), ended by line feed and carriage return.
std::string nxpTagLine(const NxpVersion& version);

// A firmware image of `size` bytes (at least room for the tag) with the tag line inside. Its header
// (bytes 0 to 3, least significant first) gives the image's length.
std::vector<std::uint8_t> makeNxpImage(std::size_t size, const NxpVersion& version);

// The boot code's check before it starts an image: every byte its header announces is there.
bool isWholeNxpImage(const std::vector<std::uint8_t>& image);

// What the controller's boot code reads from an image: the version of its first tag line, or nothing
// when the image carries no well-formed tag.
std::optional<NxpVersion> readNxpTag(const std::vector<std::uint8_t>& image);

} // namespace sim
