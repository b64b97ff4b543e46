#pragma once

#include <disks/DiskArbitration.h>

#include <optional>

// Disk arbitration callbacks of the format operation: every disk with an unrecognised volume that
// appears while a format runs is claimed by this process, so nobody else offers to initialise it.

// Claims the disk, with the two callbacks below and the caller's context.
void PeekDiskCallback(platform::disks::arbitration::Disk* disk, void* context);
// Another session wants the disk: let it go.
std::optional<platform::disks::arbitration::Dissenter> DiskReleaseCallback(
    platform::disks::arbitration::Disk* disk, void* context);
void DiskClaimCallback(
    platform::disks::arbitration::Disk* disk, const platform::disks::arbitration::Dissenter* dissenter, void* context);
