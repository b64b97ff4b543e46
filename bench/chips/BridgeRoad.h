#pragma once

#include "DeviceDiscovery.h"

#include "asmedia/ASMediaDrive.h"

#include <chrono>
#include <ctime>
#include <memory>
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

// CPU time of the calling thread: robust against a busy machine, unlike wall time.
inline std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
