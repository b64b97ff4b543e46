#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Talvo {

// Product identifiers (under MirraneVendorId) of the models that several tables list as a whole: the
// model, its bridge generation and its micro-controller path all share the same identities.
inline constexpr std::array<std::uint16_t, 12> TamselProductIds
    = { 0x2001, 0x2002, 0x2019, 0x201A, 0x2020, 0x2021, 0x2026, 0x2027, 0x204D, 0x204E, 0x204F, 0x2050 };
inline constexpr std::array<std::uint16_t, 5> Tamsel2ProductIds = { 0x204B, 0x204C, 0x2053, 0x2054, 0x2055 };
inline constexpr std::array<std::uint16_t, 3> QuorrinProductIds = { 0x2014, 0x2022, 0x2028 };

// The identities of a list, for tables built one row at a time.
template <std::size_t N> std::vector<std::uint16_t> productList(const std::array<std::uint16_t, N>& ids)
{
    return std::vector<std::uint16_t>(ids.begin(), ids.end());
}

} // namespace Talvo
