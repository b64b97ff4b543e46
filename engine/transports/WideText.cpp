/*
 * Converts between wide device text and bytes one character at a time; narrowing keeps only the
 * low 8 bits, so characters above 255 collide, and widening zero-extends each byte.
 */
#include "WideText.h"

#include <cstdint>

namespace Talvo {

std::string narrowToBytes(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<std::uint32_t>(c) & 0xFF));
    return out;
}

std::wstring widenBytes(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

} // namespace Talvo
