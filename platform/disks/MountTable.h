#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The mounted file systems of the platform model, in mount order, and what the disk tool does to them.
// Process-wide and thread-safe.
namespace platform::disks {

struct MountInfo {
    std::string mountedFrom; // "/dev/disk4s1"
    std::string mountedOn; // "/Volumes/Backup"
    std::string fileSystemType; // "hfs", "msdos" ...
    std::uint64_t blockSize = 0;
    std::uint64_t blockCount = 0;
};

// Appends a mounted file system.
void mount(MountInfo info);
// Removes the file system mounted on `mountedOn`; false when nothing is mounted there.
bool unmount(const std::string& mountedOn);
// The mount list in order (the mount-information call).
std::vector<MountInfo> mounts();
// The file-system statistics call: with a null buffer the number of mounted file systems; otherwise fills
// up to `capacity` entries and returns how many it filled. -1 when the call fails.
int fileSystemStatistics(MountInfo* buffer, int capacity);
// Makes the next n fileSystemStatistics calls fail.
void failNextStatisticsCalls(int n);

// A rig's say at each lookup of the table (the mount-information and statistics calls): `before` runs
// before the call reads the table and fails the call when it returns false (the mount-information call
// then finds nothing); `after` runs once the call has read it. Both run on the caller's thread outside
// the table's lock, so that they may unplug drives. An empty observer lets every lookup pass.
struct LookupObserver {
    std::function<bool()> before;
    std::function<void()> after;
};
void setLookupObserver(LookupObserver observer);

// Whether `mountedFrom` is a volume of the disk at `devicePath`: the device itself ("/dev/disk1") or one
// of its slices ("/dev/disk1s" and a slice number, digits only). "/dev/disk12s1" is not a volume of
// "/dev/disk1".
bool isVolumeOf(const std::string& mountedFrom, const std::string& devicePath);

// Unmounts every volume of the disk; returns how many went.
int unmountVolumesOf(const std::string& devicePath);

// The disk tool: "unmountDisk [force] <disk>" and "eject <disk>" (disk as "/dev/diskN" or "diskN"), and
// "partitionDisk" (Partitioning.h).
// Writes what the tool prints into `output` and returns its exit status. Ejecting asks the eject handler
// to take the disk's media away; without one, or when it refuses, the eject fails.
int runDiskTool(const std::vector<std::string>& argv, std::string& output);
using EjectHandler = std::function<bool(const std::string& bsdName)>;
void setEjectHandler(EjectHandler handler);
// Asks the eject handler to take the disk's media away; false without one or when it refuses.
bool ejectMedia(const std::string& bsdName);

} // namespace platform::disks
