/*
 * Writes bytes as hexadecimal text: {0x1F, 0xA0} gives "1F A0 ", with a trailing space.
 */
#include "Dump.h"

std::string Dump::dump(unsigned char const* bytes, unsigned long length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // A null pointer gives an empty string whatever the length.
    if (bytes == nullptr)
        return text;
    text.reserve(length * 3);
    for (unsigned long i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}
