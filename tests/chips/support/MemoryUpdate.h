#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <vector>

// An update object naming the bytes in this process's memory, as the update controller hands images over.
inline nlohmann::json memoryUpdate(const std::vector<std::uint8_t>& binary)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(binary.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", binary.size() } };
}
