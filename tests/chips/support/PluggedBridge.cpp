#include "PluggedBridge.h"

#include "DeviceDiscovery.h"

#include <kernel/MemoryDescriptor.h>

namespace {

sim::DriveSpec specOf(const PluggedBridge::Identity& identity)
{
    sim::DriveSpec spec;
    spec.vendorId = identity.vendorId;
    spec.productId = identity.productId;
    spec.serial = identity.serial;
    spec.vendorName = identity.vendorName;
    spec.productName = identity.productName;
    spec.size = 1ull << 30;
    return spec;
}

} // namespace

PluggedBridge::Checks::~Checks()
{
    baseline.expectUnchanged();
    EXPECT_EQ(kernel::MemoryDescriptor::counters().prepared, 0);
    EXPECT_EQ(kernel::MemoryDescriptor::counters().mappings, 0);
}

PluggedBridge::PluggedBridge(std::shared_ptr<sim::ASMediaBridge> bridge, const Identity& identity)
    : m_identity(identity)
    , m_kernelDrives(m_machine)
    , m_drive(m_machine, m_kernelDrives, std::move(bridge), specOf(identity))
{
}

std::shared_ptr<Talvo::AbstractDriveEntryPoint> PluggedBridge::discover() const
{
    const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
        m_identity.vendorId, m_identity.productId, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
    return drives.size() == 1 ? drives.front() : nullptr;
}
