#pragma once

#include <cstdio>
#include <string>
#include <type_traits>

namespace Talvo {
namespace StringUtilities {

// "0x" and the value in upper-case hexadecimal, at least four digits ("0x009F"). Never throws: a
// failure gives the empty text.
template <typename T> std::string valueToHexStr(T value) noexcept
{
    static_assert(std::is_integral<T>::value, "valueToHexStr needs an integral value");
    try {
        const auto bits = static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(value));
        char text[2 + 16 + 1];
        const int length = std::snprintf(text, sizeof text, "0x%04llX", bits);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
            return std::string();
        return std::string(text, static_cast<std::size_t>(length));
    } catch (...) {
        return std::string();
    }
}

} // namespace StringUtilities
} // namespace Talvo
