#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Bytes for a firmware image in which no two 4-byte words are alike: word n holds n × 0x9E3779B1 + seed
// (an odd factor, so distinct below 2^32 words), least significant byte first. A block sent in
// another's place, or twice, changes what lands, whatever the block size (a multiple of 4).
std::vector<std::uint8_t> distinctFiller(std::size_t size, std::uint32_t seed = 0);

} // namespace sim
