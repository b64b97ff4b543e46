#pragma once

#include <cstddef>
#include <cstdint>

namespace Talvo {

// The 64-bit string hash that names session lock files. Every program that must find the same lock file
// for a device computes this same function (CityHash64 in the variant that the LLVM C++ library uses for
// its std::hash of strings), so it must not change.
std::uint64_t stringHash64(const char* bytes, std::size_t length);

} // namespace Talvo
