#pragma once

#include "registry/Value.h"

#include <string>

// The whole of a platform string converted to `encoding` (no loss byte, no byte-order mark, no
// terminating zero). Empty when the string is null, not a string, has no characters, converts to no
// bytes, or holds a character the encoding cannot take. An allocation failure is thrown.
std::string cfStringToStdString(const platform::Value* string, platform::StringEncoding encoding);
