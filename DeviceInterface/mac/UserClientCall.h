#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Calls into a user-client connection with structure input and output, and names the results.

// Result of the call: 0 success, a platform failure, or the client's own kernel return code.
std::int32_t callUserClient(std::uint32_t connection, std::uint32_t selector, const void* input, std::size_t inputSize,
    void* output, std::size_t outputSize);

// A readable text for a call's result, for log lines.
std::string userClientErrorText(std::int32_t result);
