#pragma once

#include "DeviceDescription.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Talvo {
namespace DeviceJsonUtils {

// Reads the member `key` of `value` as a USB identifier: a hexadecimal text ("0x" optional; the
// empty or an unreadable text gives 0, a number above 0xFFFF gives 0xFFFF) or a JSON integer
// (taken at its value, cut to 16 bits). False, with `result` untouched, when the member is missing
// or of another type.
bool getVidOrPid(const char* key, const nlohmann::json& value, std::uint16_t& result);

// The package's device names: `WinType` as the full name, `UnixType` as the short name.
DeviceDescription findDescription(const nlohmann::json& device);

} // namespace DeviceJsonUtils
} // namespace Talvo
