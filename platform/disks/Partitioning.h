#pragma once

#include <string>
#include <vector>

// What the disk tool's "partitionDisk" verb does to a disk of the platform model: the disk's volumes are
// unmounted and its slices removed, then a new map is written with an EFI slice (s1) and one data slice
// (s2) formatted and mounted on "/Volumes/<name>". The new slices appear in the registry as media.
namespace platform::disks {

// argv: "diskutil" "partitionDisk" <disk> "1" <format> <name> "R" (disk as "diskN" or "/dev/diskN";
// format "ExFAT", "HFS+", "JHFS+", "MS-DOS" or "FAT32" in any case). Writes what the tool prints into
// `output` and returns its exit status.
int runPartitionDisk(const std::vector<std::string>& argv, std::string& output);

// Makes the next n partitionings fail after the disk was unmounted, as a device that refuses the new map.
void failNextPartitionings(int n);

} // namespace platform::disks
