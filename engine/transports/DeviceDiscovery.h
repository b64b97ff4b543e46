#pragma once

#include "AbstractDriveEntryPoint.h"
#include "MacDriveEntryPoint.h"

#include <cstdint>
#include <memory>
#include <vector>

// Finding connected whole disks by USB vendor and product identifier. An identifier of 0 matches every
// device. Discoveries may run on several threads at once; they share nothing but the registry.
namespace Talvo::DeviceDiscovery {

using DriveList = std::vector<std::shared_ptr<AbstractDriveEntryPoint>>;

// Append the matching whole-disk block-storage devices (or FireWire devices) whose interconnect is known.
void getUSBDrives(DriveList& drives, std::uint16_t vendorId, std::uint16_t productId, IEntryPoint::AccessMode access,
    IEntryPoint::ShareMode share);
void getFireWireDrives(DriveList& drives, std::uint16_t vendorId, std::uint16_t productId,
    IEntryPoint::AccessMode access, IEntryPoint::ShareMode share);
// Thunderbolt disks appear as block-storage devices already; this adds nothing.
void getTBtDrives(DriveList& drives, std::uint16_t vendorId, std::uint16_t productId, IEntryPoint::AccessMode access,
    IEntryPoint::ShareMode share);

// Removes empty entries and duplicates; the list ends sorted by drivesLess.
void uniqueDrives(DriveList& drives);

// Order and equality over (device path, serial number, product identifier, vendor identifier, product
// name, vendor name, physical interface), compared field by field.
bool drivesLess(const MacDriveEntryPoint& a, const MacDriveEntryPoint& b);
bool drivesEqual(const MacDriveEntryPoint& a, const MacDriveEntryPoint& b);

// The drives of the longer list (of b when both are equally long) that the other one does not hold,
// each list first put through uniqueDrives.
DriveList diffDrives(const DriveList& a, const DriveList& b);

// The whole discovery: USB, FireWire and Thunderbolt drives, unique and sorted.
inline DriveList getConnectedDrives(
    std::uint16_t vendorId, std::uint16_t productId, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share)
{
    DriveList drives;
    drives.reserve(1);
    getUSBDrives(drives, vendorId, productId, access, share);
    getFireWireDrives(drives, vendorId, productId, access, share);
    getTBtDrives(drives, vendorId, productId, access, share);
    uniqueDrives(drives);
    return drives;
}

} // namespace Talvo::DeviceDiscovery
