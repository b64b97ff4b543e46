#include "PluggedBridge.h"

#include "DeviceDiscovery.h"

#include <kernel/MemoryDescriptor.h>

sim::DriveSpec driveSpecOf(const DriveIdentity& identity)
{
    sim::DriveSpec spec;
    spec.vendorId = identity.vendorId;
    spec.productId = identity.productId;
    spec.serial = identity.serial;
    spec.vendorName = identity.vendorName;
    spec.productName = identity.productName;
    // Every simulated drive is 1 << 30 bytes, 1 GiB.
    spec.size = 1ull << 30;
    return spec;
}

std::shared_ptr<Talvo::AbstractDriveEntryPoint> discoverDrive(const DriveIdentity& identity)
{
    const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
        identity.vendorId, identity.productId, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    return drives.size() == 1 ? drives.front() : nullptr;
}

RoadChecks::~RoadChecks()
{
    baseline.expectUnchanged();
    // Both counters must be back at zero: no memory descriptor may be left prepared or mapped.
    EXPECT_EQ(kernel::MemoryDescriptor::counters().prepared, 0);
    EXPECT_EQ(kernel::MemoryDescriptor::counters().mappings, 0);
}

PluggedBridge::PluggedBridge(std::shared_ptr<sim::ASMediaBridge> bridge, const Identity& identity)
    : m_identity(identity)
    , m_kernelDrives(m_machine)
    , m_drive(m_machine, m_kernelDrives, std::move(bridge), driveSpecOf(identity))
{
}

std::shared_ptr<Talvo::AbstractDriveEntryPoint> PluggedBridge::discover() const
{
    return discoverDrive(m_identity);
}
