#pragma once

#include <string>

// Hexadecimal dump for error lines: each byte as two upper-case digits followed by one space.
class Dump {
public:
    static std::string dump(unsigned char const* bytes, unsigned long length);
};
