#pragma once

#include <cstdint>

namespace kernel {

// Result codes of kernel calls, with the numbers the user side compares against.
using Return = std::int32_t;

constexpr Return kReturnSuccess = 0;
constexpr Return kReturnError = static_cast<Return>(0xE00002BC);
constexpr Return kReturnNoMemory = static_cast<Return>(0xE00002BD);
constexpr Return kReturnBadArgument = static_cast<Return>(0xE00002C2);
constexpr Return kReturnExclusiveAccess = static_cast<Return>(0xE00002C5);
constexpr Return kReturnUnsupported = static_cast<Return>(0xE00002C7);
constexpr Return kReturnNotAttached = static_cast<Return>(0xE00002D9);
constexpr Return kReturnNotPermitted = static_cast<Return>(0xE00002E2);
constexpr Return kReturnTimeout = static_cast<Return>(0xE00002D6);
// A connection whose peer is gone.
constexpr Return kReturnInvalidDestination = static_cast<Return>(0x10000003);

// Messages between services.
constexpr std::uint32_t kMessageServiceIsRequestingClose = 0xE0000100;
constexpr std::uint32_t kMessageMediaStateHasChanged = 0xE0010001;

} // namespace kernel
