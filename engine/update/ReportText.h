#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Talvo {

// True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& bytes);

// Device texts cut to 8 bits can reach a report unconverted, and the serialiser refuses invalid UTF-8.
// Every text (member names included) that is not valid UTF-8 is taken as Latin-1, each byte the
// character it stands for; valid texts stay as they are.
void readInvalidUtf8AsLatin1(nlohmann::json& value);

// The report as the application reads it: indent of 4 blanks, non-ASCII characters unescaped.
std::string serialiseReport(nlohmann::json& report);

} // namespace Talvo
