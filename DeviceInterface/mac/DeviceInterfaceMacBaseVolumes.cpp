// The volume and format members of DeviceInterfaceMacBase: the disk as the system's disk arbitration
// sees it, with its volumes, and its repartitioning through the privileged disk tool.
#include "DeviceInterfaceMacBase.h"

#include "BLAuthentication.h"
#include "DiskClaimCallbacks.h"
#include "QzUtilities.h"
#include "WaitForDisk.h"

#include <Clock.h>
#include <host/SystemLog.h>

#include <chrono>
#include <cstring>
#include <optional>

namespace da = platform::disks::arbitration;

namespace {

constexpr const char* kDiskTool = "/usr/sbin/diskutil";
constexpr int kWaitRounds = 10;
constexpr int kFormatDiskWaitMs = 10000;
constexpr int kVolumeAfterFormatRounds = 10;
constexpr int kVolumeAfterFormatPauseMs = 1000;
// Unmount has no timeout of its caller; a completion that never comes ends the wait here.
constexpr int kUnmountLimitMs = 30000;

// The whole disk, then its first three slices.
std::vector<std::string> candidateDisks(const std::string& bsdName)
{
    return { bsdName, bsdName + "s1", bsdName + "s2", bsdName + "s3" };
}

// The description of the first candidate that has a volume path.
std::optional<da::Description> primaryVolume(const std::string& bsdName)
{
    std::shared_ptr<da::Session> session = da::Session::create();
    if (!session)
        return std::nullopt;
    for (const std::string& candidate : candidateDisks(bsdName)) {
        std::shared_ptr<da::Disk> disk = da::Disk::fromBSDName(*session, candidate);
        if (!disk)
            continue;
        std::optional<da::Description> d = disk->copyDescription();
        if (d && d->volumePath && da::urlPath(*d->volumePath))
            return d;
    }
    return std::nullopt;
}

// Only the escaped space is decoded; every other escape stays as the URL has it.
std::string decodeSpaces(std::string path)
{
    for (std::size_t at = path.find("%20"); at != std::string::npos; at = path.find("%20", at + 1))
        path.replace(at, 3, " ");
    return path;
}

int sleepSlice(int timeoutMs)
{
    // A negative timeout must not turn into an endless sleep.
    return timeoutMs > 0 ? timeoutMs / kWaitRounds : 0;
}

void unmountCallback(da::Disk*, const da::Dissenter* dissenter, void* context)
{
    if (dissenter != nullptr)
        platform::host::systemLog("Unmount failed");
    static_cast<DeviceInterfaceMacBase*>(context)->UnmountCompleted(dissenter == nullptr);
}

} // namespace

int DeviceInterfaceMacBase::WaitBlockStorageDeviceAvailable(int timeoutMs)
{
    for (int round = 0; round < kWaitRounds; ++round) {
        if (!DeviceName().empty())
            break;
        SleepMilliseconds(static_cast<unsigned long long>(sleepSlice(timeoutMs)));
    }
    return DeviceName().empty() ? DI_NOT_AVAILABLE : DI_SUCCESS;
}

int DeviceInterfaceMacBase::WaitPrimaryVolumeAvailable(int timeoutMs)
{
    std::string path;
    for (int round = 0; round < kWaitRounds; ++round) {
        if (GetPrimaryVolumePath(&path) == DI_SUCCESS)
            return DI_SUCCESS;
        SleepMilliseconds(static_cast<unsigned long long>(sleepSlice(timeoutMs)));
    }
    return DI_NOT_AVAILABLE;
}

int DeviceInterfaceMacBase::GetPrimaryVolumePath(std::string* out)
{
    const std::optional<da::Description> d = primaryVolume(DeviceName());
    if (!d)
        return DI_NO_SERVICE;
    if (out != nullptr)
        *out = decodeSpaces(*da::urlPath(*d->volumePath));
    return DI_SUCCESS;
}

int DeviceInterfaceMacBase::GetPrimaryVolumeFormatAndName(std::string* format, std::string* volumeName)
{
    const std::optional<da::Description> d = primaryVolume(DeviceName());
    if (!d)
        return DI_NO_SERVICE;
    if (d->volumeName && volumeName != nullptr)
        *volumeName = *d->volumeName;
    if (d->volumeKind && format != nullptr)
        *format = *d->volumeKind;
    return DI_SUCCESS;
}

int DeviceInterfaceMacBase::Unmount()
{
    std::unique_lock<std::mutex> lock(unmountMutex);
    if (name.empty())
        return DI_SUCCESS;
    std::shared_ptr<da::Session> session = da::Session::create();
    if (!session)
        return DI_UNMOUNT_REFUSED;
    session->schedule(&platform::disks::DispatchQueue::globalHighPriority());
    std::shared_ptr<da::Disk> disk = da::Disk::fromBSDName(*session, name);
    if (!disk)
        return DI_UNMOUNT_REFUSED; // no disk object for the name ("/dev/")
    unmountResult = false;
    unmountDone = false;
    disk->unmount(da::UnmountWhole, &unmountCallback, this);
    // The mutex is held from the start, so the completion cannot slip in before the wait begins.
    const bool completed = Talvo::Clock::waitFor(
        unmountCondition, lock, std::chrono::milliseconds(kUnmountLimitMs), [this] { return unmountDone; });
    const bool ok = completed && unmountResult;
    lock.unlock();
    // Once unscheduled, a late completion finds the session so and never reaches this interface; only a
    // completion already in progress is waited for, not a stalled approval of another session.
    disk.reset();
    session->schedule(nullptr);
    return ok ? DI_SUCCESS : DI_UNMOUNT_REFUSED;
}

void DeviceInterfaceMacBase::UnmountCompleted(bool ok)
{
    {
        std::lock_guard<std::mutex> lock(unmountMutex);
        unmountResult = ok;
        unmountDone = true;
    }
    unmountCondition.notify_all();
}

int DeviceInterfaceMacBase::EnsurePrivilegesForFormat()
{
    return BLAuthentication::sharedInstance().authenticate(kDiskTool) ? DI_SUCCESS : DI_NOT_AUTHORIZED;
}

int DeviceInterfaceMacBase::Format(char const* fileSystem, char const* volumeName)
{
    const std::string label = volumeName != nullptr && *volumeName != '\0' ? volumeName : "Talvo";
    // The test is case-sensitive: "HFS" formats as exFAT.
    const std::string format = fileSystem != nullptr && std::strstr(fileSystem, "hfs") != nullptr ? "hfs+" : "exfat";

    int status = WaitBlockStorageDeviceAvailable(kFormatDiskWaitMs);
    if (status != DI_SUCCESS)
        return status;
    status = EnsurePrivilegesForFormat();
    if (status != DI_SUCCESS)
        return status;

    std::shared_ptr<da::Session> session = da::Session::create();
    if (!session)
        return DI_FORMAT_FAILED;
    session->schedule(&platform::disks::DispatchQueue::globalHighPriority());
    da::Match unrecognized;
    unrecognized.volumeUnrecognized = true;
    session->registerDiskPeek(unrecognized, 0, &PeekDiskCallback, this);

    const std::string bsdName = DeviceName();
    {
        WaitForDisk media(session, bsdName);
        sendMediaOnline(true);
    }
    const std::vector<std::string> arguments { "partitionDisk", bsdName, "1", format, label, "R" };
    bool partitioned = false;
    {
        WaitForDisk dataSlice(session, bsdName + "s2");
        std::string output;
        partitioned = BLAuthentication::sharedInstance().executeCommandSynced(kDiskTool, arguments, &output);
        if (!partitioned)
            dataSlice.cancel();
    }

    session->unregister(&PeekDiskCallback, this);
    session->unregister(&DiskReleaseCallback, this);
    session->unregister(&DiskClaimCallback, this);
    session->schedule(nullptr);
    session.reset();

    if (!partitioned)
        return DI_FORMAT_FAILED;
    std::string path;
    for (int round = 0; round < kVolumeAfterFormatRounds; ++round) {
        if (GetPrimaryVolumePath(&path) == DI_SUCCESS)
            return DI_SUCCESS;
        SleepMilliseconds(kVolumeAfterFormatPauseMs);
    }
    platform::host::systemLog("WARNING: could not find primary volume path after format!");
    return DI_SUCCESS;
}

int DeviceInterfaceMacBase::FormatDefault()
{
    return Format("ExFAT", "Talvo");
}
