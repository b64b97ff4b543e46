#pragma once

#include "FirmwareFiller.h"
#include "usb/Stm32DfuDevice.h"
#include "VendorIds.h"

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

// Every block of it differs from every other, so a block written in another's place shows.
inline std::vector<std::uint8_t> patternImage(std::size_t size, std::uint8_t seed)
{
    return sim::distinctFiller(size, seed);
}

// A device of the maker found in DFU mode (0x1102), its flash holding an older application that a download
// must erase to replace.
inline sim::Stm32DfuConfig dfuModeDevice(std::uint8_t olderApplication)
{
    sim::Stm32DfuConfig config;
    config.vendorId = Talvo::TalvoVendorId;
    config.productId = 0x1102;
    config.flashSize = 256 * 1024;
    config.flash = patternImage(config.flashSize, olderApplication);
    return config;
}
