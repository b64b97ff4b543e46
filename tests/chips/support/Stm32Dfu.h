#pragma once

#include "usb/Stm32DfuDevice.h"

#include <cstdint>
#include <vector>

// The DfuSe commands of a simulated DFU device's downloads (block 0), in order.
inline std::vector<std::vector<std::uint8_t>> dfuSeCommands(const sim::Stm32DfuDevice& device)
{
    std::vector<std::vector<std::uint8_t>> commands;
    for (const sim::Stm32DfuDevice::Request& request : device.requests())
        if (request.request == 1 && request.value == 0)
            commands.push_back(request.data);
    return commands;
}

inline std::vector<std::uint8_t> patternImage(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(seed + i * 29);
    return image;
}
