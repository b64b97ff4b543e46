/*
 * Carries out the disk tool's "partitionDisk" verb against the registry and the mount table. It
 * checks the argument shape, the format and the name, then finds the whole media by its BSD name
 * and unmounts that disk's volumes. Next it drops the old media children, creates an EFI slice and
 * a data slice, mounts the data slice on a free "/Volumes" point, and only then registers both
 * slices. A process-wide counter, set by failNextPartitionings, can make a run stop after the
 * unmount step.
 */
#include "Partitioning.h"

#include "host/FileSystemRoot.h"
#include "MountTable.h"
#include "registry/Registry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace platform::disks {

namespace reg = platform::registry;

namespace {

// Each failing run decrements this counter once. failNextPartitionings overwrites it rather than
// adding to it.
std::atomic<int> g_failPartitionings { 0 };

const std::string kDevPrefix = "/dev/";
constexpr std::uint64_t kBlockSize = 4096;
constexpr std::uint64_t kEfiBytes = 209715200; // the EFI slice every new map starts with

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The volume kind a format name makes; empty for a name the tool does not know.
std::string kindOf(const std::string& format)
{
    // Lowercasing lets "JHFS+", "jhfs+" and "Jhfs+" all map to "hfs". "MS-DOS FAT32" only matches
    // when it arrives as a single argument.
    const std::string f = lower(format);
    if (f == "exfat")
        return "exfat";
    if (f == "hfs+" || f == "jhfs+")
        return "hfs";
    if (f == "ms-dos" || f == "fat32" || f == "ms-dos fat32")
        return "msdos";
    return std::string();
}

// Yields 0 when the entry lacks the property.
std::int64_t numberProperty(reg::ObjectHandle entry, const std::string& key)
{
    ValueRef v(reg::copyProperty(entry, key));
    std::int64_t n = 0;
    if (v)
        v->numberValue(NumberType::SInt64, n);
    return n;
}

// Adopts the value, so the reference drops when v goes out of scope. A null value sets nothing.
void setValue(reg::ObjectHandle entry, const std::string& key, Value* adopted)
{
    ValueRef v(adopted);
    if (v)
        reg::setProperty(entry, key, v.get());
}

// A new slice under the whole media, not yet registered; the tree keeps it once our reference goes.
reg::ObjectHandle addSlice(reg::ObjectHandle whole, const std::string& name, std::int64_t unit, std::uint64_t bytes)
{
    const reg::ObjectHandle e = reg::createEntry(reg::kMediaClass, name);
    reg::attach(e, whole);
    setValue(e, reg::kBSDNameKey, Value::stringFromUtf8(name));
    setValue(e, "BSD Unit", Value::number(NumberType::SInt32, unit));
    setValue(e, "Whole", Value::boolean(false));
    setValue(e, "Size", Value::number(NumberType::SInt64, static_cast<std::int64_t>(bytes)));
    return e;
}

// "/Volumes/<name>", or "/Volumes/<name> 1" and so on when that one is taken.
std::string freeMountPoint(const std::string& name)
{
    const std::vector<MountInfo> table = mounts();
    auto taken = [&](const std::string& p) {
        return std::any_of(table.begin(), table.end(), [&](const MountInfo& m) { return m.mountedOn == p; });
    };
    std::string point = "/Volumes/" + name;
    // With "/Volumes/Backup" and "/Volumes/Backup 1" both mounted, the loop yields
    // "/Volumes/Backup 2". The lookup checks one snapshot of the table.
    for (int n = 1; taken(point); ++n)
        point = "/Volumes/" + name + " " + std::to_string(n);
    return point;
}

} // namespace

int runPartitionDisk(const std::vector<std::string>& argv, std::string& output)
{
    // Exactly seven arguments are required. The first two are not inspected here.
    const bool shaped = argv.size() == 7 && argv[3] == "1" && argv[6] == "R";
    if (!shaped) {
        output += "Usage:  diskutil partitionDisk MountPoint|DiskIdentifier|DeviceNode 1 Format Name R\n";
        return 1;
    }
    const std::string& disk = argv[2];
    // "/dev/disk4" becomes "disk4", while "disk4" is kept as is. A bare "/dev/" leaves the name
    // empty, and that is reported as not found below.
    const std::string bsdName = disk.compare(0, kDevPrefix.size(), kDevPrefix) == 0 ? disk.substr(5) : disk;
    const std::string kind = kindOf(argv[4]);
    if (kind.empty()) {
        output += argv[4] + " does not appear to be a valid file system format\n";
        return 1;
    }
    // A '/' is rejected because the name becomes a single path component under "/Volumes".
    if (argv[5].empty() || argv[5].find('/') != std::string::npos) {
        output += "The volume name " + argv[5] + " is not valid\n";
        return 1;
    }
    const reg::ObjectHandle whole = bsdName.empty() ? 0 : reg::getMatchingService(reg::matchingForBSDName(bsdName));
    if (!whole) {
        output += "Could not find disk: " + disk + "\n";
        return 1;
    }
    // Slices carry "Whole" false, as addSlice sets it, so a slice identifier ends here.
    ValueRef isWhole(reg::copyProperty(whole, "Whole"));
    if (!isWhole || !isWhole->isKind(ValueKind::Bool) || !isWhole->boolValue()) {
        reg::release(whole);
        output += disk + " is not a whole disk\n";
        return 1;
    }

    output += "Started partitioning on " + bsdName + "\nUnmounting disk\n";
    // The unmount comes before the failure check, so a refused map still leaves the disk's volumes
    // unmounted.
    unmountVolumesOf(kDevPrefix + bsdName);
    if (g_failPartitionings > 0) {
        --g_failPartitionings;
        reg::release(whole);
        output += "Error: the device refused the new partition map\n";
        return 1;
    }
    std::vector<reg::ObjectHandle> old;
    reg::getChildren(whole, old);
    // Each child is released, but only media children are terminated.
    for (reg::ObjectHandle c : old) {
        if (reg::conformsTo(c, reg::kMediaClass))
            reg::terminate(c);
        reg::release(c);
    }

    output += "Creating the partition map\n";
    const std::int64_t unit = numberProperty(whole, "BSD Unit");
    const auto size = static_cast<std::uint64_t>(numberProperty(whole, "Size"));
    // A size of 1,000,000,000 gives an EFI slice of 209,715,200 and a data slice of 790,284,800. A
    // size of 100,000,000 gives all of it to EFI and 0 to data.
    const std::uint64_t dataBytes = size > kEfiBytes ? size - kEfiBytes : 0;
    const reg::ObjectHandle efi = addSlice(whole, bsdName + "s1", unit, std::min(size, kEfiBytes));
    const reg::ObjectHandle data = addSlice(whole, bsdName + "s2", unit, dataBytes);
    reg::release(whole);

    output += "Formatting " + bsdName + "s2 as " + argv[4] + " with name " + argv[5] + "\n";
    const std::string point = freeMountPoint(argv[5]);
    // The block count rounds down: 790,284,800 / 4096 gives 192,940 blocks.
    mount({ kDevPrefix + bsdName + "s2", point, kind, kBlockSize, dataBytes / kBlockSize });
    // The host directory is made only when a file-system root is configured. A creation error is
    // ignored through ec.
    if (!host::fileSystemRoot().empty()) {
        std::error_code ec;
        std::filesystem::create_directories(host::systemPath(point), ec);
    }
    // Registered once the volume is mounted, so whoever hears of the new slice finds it complete.
    for (reg::ObjectHandle e : { efi, data }) {
        reg::registerService(e);
        reg::release(e);
    }
    output += "Mounting disk\nFinished partitioning on " + bsdName + "\n";
    return 0;
}

void failNextPartitionings(int n)
{
    g_failPartitionings = n;
}

} // namespace platform::disks
