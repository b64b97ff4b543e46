#pragma once

#include <string>

// The keys whose hashes are compared with the C++ library's: one key of every length, its bytes spread
// over the whole byte range so that every load and every 64-byte block differs.
inline std::string hashKeyOfLength(std::size_t length)
{
    std::string key(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        key[i] = static_cast<char>((i * 167 + length * 13 + 7) & 0xFF);
    return key;
}
