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

// 32 hexadecimal digits (a machine identifier) as a UUID text: upper case, groups of 8, 4, 4, 4 and 12
// joined by "-". Any other text gives the empty text.
inline std::string uuidTextFromHexDigits(const std::string& digits)
{
    if (digits.size() != 32)
        return std::string();
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::string();
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

} // namespace StringUtilities
} // namespace Talvo
