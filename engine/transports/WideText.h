#pragma once

#include <string>

namespace Talvo {

// Device texts are wide, one code point per character. Where bytes are needed (lock keys, command
// lines, mount-table names) each character becomes one byte, its low 8 bits; bytes widen back one
// character per byte.
std::string narrowToBytes(const std::wstring& text);
std::wstring widenBytes(const std::string& bytes);

} // namespace Talvo
