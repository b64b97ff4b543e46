/*
 * Turns a platform status into one readable line on standard error, mapping the known codes to
 * fixed texts and every other code to "unknown error".
 */
#include "IOError.h"

#include <cstdint>
#include <cstdio>

namespace Talvo {

namespace {

const char* statusText(platform::Status code)
{
    namespace s = platform::status;
    switch (code) {
    case s::error:
        return "general error";
    case s::badArgument:
        return "invalid argument";
    case s::notFound:
        return "no such device";
    case s::noMemory:
        return "memory allocation error";
    case s::timeout:
        return "I/O timeout";
    case s::notAttached:
        return "device not attached";
    case s::exclusiveAccess:
        return "exclusive access and device already open";
    case s::notPermitted:
        return "privilege violation";
    case s::unsupported:
        return "unsupported function";
    default:
        return "unknown error";
    }
}

} // namespace

void printIOError(platform::Status code, const char* message)
{
    if (code == platform::status::success)
        return;
    const auto bits = static_cast<uint32_t>(code);
    // Example: a code with bits 0x12000005 prints as 12000005 and 5, the decimal of its low 24
    // bits.
    std::fprintf(stderr, "%s - %s(%x,%d)\n", message, statusText(code), bits, static_cast<int>(bits & 0xFFFFFF));
    // Flushed at once, so the line is not held back in a buffer.
    std::fflush(stderr);
}

} // namespace Talvo
