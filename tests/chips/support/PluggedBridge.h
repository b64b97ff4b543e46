#pragma once

#include "AbstractDriveEntryPoint.h"
#include "FileSystemRoot.h"
#include "LeakBaseline.h"

#include "asmedia/ASMediaDrive.h"

#include <cstdint>
#include <memory>
#include <string>

// The identity the drive reports from the registry (texts in UTF-8).
struct DriveIdentity {
    std::uint16_t vendorId = 0x174C;
    std::uint16_t productId = 0x55AA;
    std::string serial = "SER0001";
    std::string vendorName = "Mirrane";
    std::string productName = "Drive";
};

// What a rig over the real road checks once it is gone: everything the platform and the kernel side
// handed out is back. Declared first in a rig, so that it checks after everything else went.
struct RoadChecks {
    LeakBaseline baseline;
    ~RoadChecks();
};

// The simulated drive that reports the identity.
sim::DriveSpec driveSpecOf(const DriveIdentity& identity);
// The drive handle discovery finds for the identity; null unless there is exactly one.
std::shared_ptr<Talvo::AbstractDriveEntryPoint> discoverDrive(const DriveIdentity& identity);

// A drive behind a simulated ASMedia bridge, plugged into a simulated machine whose disks run the kernel
// extension: what the engine finds and drives over the real road. When it goes, everything the
// platform and the kernel side handed out must be back.
class PluggedBridge {
public:
    using Identity = DriveIdentity;

    explicit PluggedBridge(std::shared_ptr<sim::ASMediaBridge> bridge, const Identity& identity = Identity());
    PluggedBridge(const PluggedBridge&) = delete;
    PluggedBridge& operator=(const PluggedBridge&) = delete;

    // The drive handle discovery finds for the identity; null unless there is exactly one.
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> discover() const;
    sim::ASMediaDrive& drive() { return m_drive; }
    sim::Machine& machine() { return m_machine; }

private:
    RoadChecks m_checks;
    RigFileSystemRoot m_root { "bridge" };
    Identity m_identity;
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    sim::ASMediaDrive m_drive;
};
