#pragma once

#include "DeviceDiscovery.h"

#include "asmedia/ASMediaDrive.h"
#include "RoadMeasure.h"

#include <memory>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// A drive behind a simulated ASMedia bridge model, plugged into a simulated machine whose disk runs the
// kernel extension, and the drive handle discovery finds for it: the road a benchmark drives.
struct BridgeRoad {
    BridgeRoad(std::shared_ptr<sim::ASMediaBridge> bridge, std::uint16_t vendorId, std::uint16_t productId,
        const std::string& serial)
        : kernelDrives(machine)
        , model(std::move(bridge))
    {
        sim::DriveSpec spec;
        spec.vendorId = vendorId;
        spec.productId = productId;
        spec.serial = serial;
        spec.size = 1ull << 30;
        drive = std::make_unique<sim::ASMediaDrive>(machine, kernelDrives, model, spec);
        disk = drive->disk();
        const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
            vendorId, productId, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        if (drives.size() != 1)
            throw std::runtime_error("the simulated drive was not found");
        handle = drives.front();
    }

    sim::Machine machine;
    sim::KernelDrives kernelDrives;
    std::shared_ptr<sim::ASMediaBridge> model;
    std::unique_ptr<sim::ASMediaDrive> drive;
    sim::ScsiDisk* disk = nullptr;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> handle;
};

// An image of `size` bytes of a simple pattern, and the update object naming it in this process's memory.
inline std::vector<std::uint8_t> patternImage(std::size_t size, unsigned step, unsigned offset)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * step + offset);
    return image;
}

inline nlohmann::json memoryUpdate(const std::vector<std::uint8_t>& image)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(image.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", image.size() } };
}
