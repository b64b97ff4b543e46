#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Talvo {

// A vendor command block of the bridges: 16 bytes, the leading ones given, the rest zero.
inline std::vector<std::uint8_t> commandBlock(std::initializer_list<std::uint8_t> leading)
{
    constexpr std::size_t kCommandBlockSize = 16;
    std::vector<std::uint8_t> cdb(kCommandBlockSize, 0);
    std::copy(leading.begin(), leading.end(), cdb.begin());
    return cdb;
}

} // namespace Talvo
