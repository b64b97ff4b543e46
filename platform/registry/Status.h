#pragma once

#include <cstdint>

namespace platform {

// Result codes of the platform model. 0 is success; every failure is a distinct negative number so that
// layers built on top (kernel side, user-client calls) can pass them through unchanged.
using Status = std::int32_t;

namespace status {
constexpr Status success = 0;
constexpr Status error = -1; // general failure
constexpr Status badArgument = -2; // null or malformed argument, unknown handle
constexpr Status notFound = -3; // nothing matched
constexpr Status noMemory = -4; // a resource could not be allocated
constexpr Status timeout = -5; // a wait ran out
constexpr Status notAttached = -6; // the object is no longer in the registry
constexpr Status exclusiveAccess = -7; // someone else holds the object open
constexpr Status notPermitted = -8; // the caller may not do this
constexpr Status unsupported = -9; // the object does not offer this operation
} // namespace status

} // namespace platform
