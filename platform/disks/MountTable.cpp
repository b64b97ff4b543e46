/*
 * Keeps an in-memory mount table and an eject handler in one never-destroyed State under a mutex.
 * Reads of the table go through observed, which calls a settable observer around each lookup and
 * lets it make the lookup fail; mount, unmount and unmountVolumesOf change the table directly.
 * runDiskTool turns unmountDisk and eject command lines into these calls and passes partitionDisk
 * on to runPartitionDisk; ejectMedia forwards to the handler set by setEjectHandler.
 */
#include "MountTable.h"

#include "Partitioning.h"
#include "registry/Registry.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform::disks {

namespace {

struct State {
    std::mutex mutex;
    std::vector<MountInfo> table;
    int failStatistics = 0;
    EjectHandler eject;
    LookupObserver lookups;
};

// Never destroyed: the global dispatch queue's thread ends only when the queue is destroyed, after every
// static made after it, and its work may read the mounts until then.
State& state()
{
    static State* s = new State;
    return *s;
}

const std::string kDevPrefix = "/dev/";

// "diskN" from "/dev/diskN" or "diskN".
std::string bsdNameOf(const std::string& disk)
{
    return disk.compare(0, kDevPrefix.size(), kDevPrefix) == 0 ? disk.substr(kDevPrefix.size()) : disk;
}

bool diskExists(const std::string& bsdName)
{
    // A disk exists when the registry holds media with this BSD name; the handle is released at
    // once.
    const registry::ObjectHandle media = registry::getMatchingService(registry::matchingForBSDName(bsdName));
    if (!media)
        return false;
    registry::release(media);
    return true;
}

// Runs a lookup between the observer's two calls; the lookup gets whether it may read the table.
template <class Lookup> auto observed(Lookup lookup)
{
    // The observer is copied under the lock and called outside it, so it may use the mount table
    // itself. A missing before counts as passing, and after runs whether or not the lookup passed.
    LookupObserver observer;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        observer = s.lookups;
    }
    const bool passes = !observer.before || observer.before();
    auto answer = lookup(passes);
    if (observer.after)
        observer.after();
    return answer;
}

} // namespace

void mount(MountInfo info)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Appended with no check for duplicates; unmount removes only the first entry with a matching
    // mount point.
    s.table.push_back(std::move(info));
}

bool unmount(const std::string& mountedOn)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it
        = std::find_if(s.table.begin(), s.table.end(), [&](const MountInfo& m) { return m.mountedOn == mountedOn; });
    if (it == s.table.end())
        return false;
    s.table.erase(it);
    return true;
}

std::vector<MountInfo> mounts()
{
    return observed([](bool passes) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A refused lookup sees an empty table.
        return passes ? s.table : std::vector<MountInfo> {};
    });
}

int fileSystemStatistics(MountInfo* buffer, int capacity)
{
    return observed([buffer, capacity](bool passes) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!passes)
            return -1;
        // The failure counter is consumed only by lookups the observer let through.
        if (s.failStatistics > 0) {
            --s.failStatistics;
            return -1;
        }
        // A null buffer asks for the count only. Otherwise at most capacity entries are copied:
        // capacity 2 with 5 mounts copies the first 2 and returns 2.
        if (!buffer)
            return static_cast<int>(s.table.size());
        const int n = std::min(capacity, static_cast<int>(s.table.size()));
        for (int i = 0; i < n; ++i)
            buffer[i] = s.table[static_cast<std::size_t>(i)];
        return n;
    });
}

void setLookupObserver(LookupObserver observer)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lookups = std::move(observer);
}

void failNextStatisticsCalls(int n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failStatistics = n;
}

bool isVolumeOf(const std::string& mountedFrom, const std::string& devicePath)
{
    if (devicePath.empty() || mountedFrom.compare(0, devicePath.size(), devicePath) != 0)
        return false;
    // Matches the device itself or one slice of it. For "/dev/disk4", both "/dev/disk4" and
    // "/dev/disk4s12" match, while "/dev/disk41" (rest "1") and "/dev/disk4s" (rest "s") do not.
    const std::string rest = mountedFrom.substr(devicePath.size());
    if (rest.empty())
        return true;
    if (rest.size() < 2 || rest[0] != 's')
        return false;
    return std::all_of(
        rest.begin() + 1, rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

int unmountVolumesOf(const std::string& devicePath)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto before = s.table.size();
    s.table.erase(std::remove_if(s.table.begin(), s.table.end(),
                      [&](const MountInfo& m) { return isVolumeOf(m.mountedFrom, devicePath); }),
        s.table.end());
    // Returns how many entries were removed.
    return static_cast<int>(before - s.table.size());
}

int runDiskTool(const std::vector<std::string>& argv, std::string& output)
{
    if (argv.size() > 1 && argv[1] == "partitionDisk")
        return runPartitionDisk(argv, output);
    // argv[0] is the program name and is skipped. "unmountDisk X" and "eject X" need two remaining
    // arguments, "unmountDisk force X" three, and the last must not be empty.
    const std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
    const bool unmountVerb = !args.empty() && args[0] == "unmountDisk";
    const bool ejectVerb = !args.empty() && args[0] == "eject";
    const bool force = unmountVerb && args.size() > 1 && args[1] == "force";
    const std::size_t expected = force ? 3 : 2;
    if ((!unmountVerb && !ejectVerb) || args.size() != expected || args.back().empty()) {
        if (unmountVerb)
            output += "Usage:  diskutil unmountDisk [force] MountPoint|DiskIdentifier|DeviceNode\n";
        else if (ejectVerb)
            output += "Usage:  diskutil eject MountPoint|DiskIdentifier|DeviceNode\n";
        else
            output += "Usage:  diskutil <verb> <options>\n";
        return 1;
    }
    const std::string bsdName = bsdNameOf(args.back());
    if (!diskExists(bsdName)) {
        output += "Unable to find disk for " + args.back() + "\n";
        return 1;
    }
    // Both verbs unmount every volume of the disk first, and unmountDisk reports success even when
    // there were none.
    unmountVolumesOf(kDevPrefix + bsdName);
    if (unmountVerb) {
        output += std::string(force ? "Forced unmount" : "Unmount") + " of all volumes on " + bsdName
            + " was successful\n";
        return 0;
    }
    if (!ejectMedia(bsdName)) {
        output += "Disk " + kDevPrefix + bsdName + " failed to eject\n";
        return 1;
    }
    output += "Disk " + kDevPrefix + bsdName + " ejected\n";
    return 0;
}

bool ejectMedia(const std::string& bsdName)
{
    EjectHandler handler;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        handler = s.eject;
    }
    // Copied under the lock and called outside it; with no handler set, ejection fails.
    return handler && handler(bsdName);
}

void setEjectHandler(EjectHandler handler)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.eject = std::move(handler);
}

} // namespace platform::disks
