#pragma once

#include <cstddef>
#include <cstdint>

// What each ASMedia subgroup's boot loader expects after the binary: its signature byte, and for the
// two newest chips four zero bytes.
struct ImageRule {
    int subGroup;
    std::uint8_t signature;
    std::size_t zeros;
};

inline constexpr ImageRule kImageRules[] = {
    { 2, 0x5A, 0 },
    { 3, 0x5A, 0 },
    { 4, 0x4B, 0 },
    { 5, 0x3C, 0 },
    { 6, 0x3C, 0 },
    { 7, 0x1E, 0 },
    { 8, 0x1E, 0 },
    { 9, 0x2D, 0 },
    { 10, 0x2D, 0 },
    { 11, 0x3C, 0 },
    { 12, 0x1E, 0 },
    { 13, 0x4B, 4 },
    { 14, 0x4B, 4 },
    { 15, 0x3C, 0 },
    { 16, 0x3C, 0 },
};
