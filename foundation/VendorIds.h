#pragma once

#include <cstdint>

namespace Talvo {

// The maker's two USB vendor identifiers: the brand's and the company's. Every table and comparison
// that names the maker's vendor uses these.
constexpr std::uint16_t TalvoVendorId = 0x2E7A;
constexpr std::uint16_t MirraneVendorId = 0x2B61;

} // namespace Talvo
