#include "CFStringConversion.h"

std::string cfStringToStdString(const platform::Value* string, platform::StringEncoding encoding)
{
    if (!string || !string->isKind(platform::ValueKind::String) || string->length() == 0)
        return {};
    const std::size_t length = string->length();
    std::size_t needed = 0;
    // A partial conversion would hand out a cut text as if it were whole.
    if (string->getBytes(0, length, encoding, 0, false, nullptr, 0, &needed) != length || needed == 0)
        return {};
    std::string bytes(needed, '\0');
    std::size_t used = 0;
    if (string->getBytes(0, length, encoding, 0, false, reinterpret_cast<std::uint8_t*>(&bytes[0]), needed, &used)
        != length)
        return {};
    bytes.resize(used);
    return bytes;
}
