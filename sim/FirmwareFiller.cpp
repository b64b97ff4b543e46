/*
 * Computes each byte from its index: the word index times the odd factor plus the seed, then the
 * byte its offset within the word selects.
 */
#include "FirmwareFiller.h"

namespace sim {

std::vector<std::uint8_t> distinctFiller(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto word = static_cast<std::uint32_t>(i / 4) * 0x9E3779B1u + seed;
        bytes[i] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
    }
    return bytes;
}

} // namespace sim
