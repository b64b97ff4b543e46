/*
 * Claims each peeked disk for the caller's context, never refuses a release, and ignores the
 * claim's outcome.
 */
#include "DiskClaimCallbacks.h"

namespace da = platform::disks::arbitration;

void PeekDiskCallback(da::Disk* disk, void* context)
{
    if (disk != nullptr)
        disk->claim(&DiskReleaseCallback, context, &DiskClaimCallback, context);
}

std::optional<da::Dissenter> DiskReleaseCallback(da::Disk*, void*)
{
    return std::nullopt;
}

void DiskClaimCallback(da::Disk*, const da::Dissenter*, void*) { }
