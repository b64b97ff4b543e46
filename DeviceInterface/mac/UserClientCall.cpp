/*
 * Passes structure-in, structure-out calls to a user-client connection through the platform
 * registry, and turns their result codes into text for log lines. userClientErrorText names the
 * known kernel return codes and formats any other code as hex.
 */
#include "UserClientCall.h"

#include <kernel/Return.h>
#include <registry/KernelConnection.h>

#include <cstdio>

std::int32_t callUserClient(std::uint32_t connection, std::uint32_t selector, const void* input, std::size_t inputSize,
    void* output, std::size_t outputSize)
{
    // written starts as the output capacity and the platform call gets it by address, but only the
    // result code goes back to the caller.
    std::size_t written = outputSize;
    return platform::registry::callMethod(connection, selector, input, inputSize, output, &written);
}

std::string userClientErrorText(std::int32_t result)
{
    switch (result) {
    case kernel::kReturnSuccess:
        return "success";
    case kernel::kReturnError:
        return "general error";
    case kernel::kReturnNoMemory:
        return "out of memory";
    case kernel::kReturnBadArgument:
        return "invalid argument";
    case kernel::kReturnExclusiveAccess:
        return "device held open by another client";
    case kernel::kReturnUnsupported:
        return "unsupported request";
    case kernel::kReturnNotAttached:
        return "device not attached";
    case kernel::kReturnNotPermitted:
        return "request not permitted";
    case kernel::kReturnTimeout:
        return "timed out";
    case kernel::kReturnInvalidDestination:
        return "connection no longer valid";
    default:
        break;
    }
    // An unnamed code is printed as eight hex digits, so 0x12 becomes "error 0x00000012"; those 17
    // characters fit the 32-byte buffer.
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08x", static_cast<unsigned>(result));
    return text;
}
