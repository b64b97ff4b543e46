/*
 * Removes one driver generation step by step. It stops and deletes the launch daemon, then
 * detaches every disk the driver serves through disk arbitration. It stops when an instance
 * remains or service registration cannot be seen. Otherwise it unloads the extension, deletes the
 * installed bundle and finally checks the loaded listing. Each detach waits on a mutex-guarded
 * one-shot result, settled from a dispatch queue by the unmount callback or by the eject callback
 * it chains to. The outcome is kept in unloadResult, with unloadErrorCode and unloadError set on
 * some of the failures.
 */
#include "ASMediaUSBtoSATAbridgeDriverLoaderData.h"

#include <Clock.h>
#include <disks/DiskArbitration.h>
#include <disks/DispatchQueue.h>

#include <QDebug>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Talvo {

namespace arb = platform::disks::arbitration;

namespace {

using Data = ASMediaUSBtoSATAbridgeDriverLoader::Data;

// The one-shot result of detaching one disk, set by the arbitration callbacks.
struct DetachResult {
    std::mutex mutex;
    std::condition_variable changed;
    // Whether a callback has answered; detached means something only once this is true.
    bool set = false;
    bool detached = false;

    // Both fields change under the lock before the notification, so a woken waiter sees them
    // together.
    void settle(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        set = true;
        detached = value;
        changed.notify_all();
    }
};

// Last step of a detach: any dissenter means the eject was refused.
void ejectDoneCallback(arb::Disk*, const arb::Dissenter* dissenter, void* context)
{
    qWarning("eject_done clb");
    if (context == nullptr)
        return;
    auto* result = static_cast<DetachResult*>(context);
    if (dissenter != nullptr) {
        qWarning("eject found dissenter: NOK");
        result->settle(false);
    } else {
        qWarning("eject: OK");
        result->settle(true);
    }
}

// An accepted unmount chains into an eject with the same context, so whichever step ends the chain
// settles the result.
void unmountDoneCallback(arb::Disk* disk, const arb::Dissenter* dissenter, void* context)
{
    qWarning("unmount_done clb");
    if (context == nullptr)
        return;
    if (dissenter != nullptr) {
        qWarning("unmount found dissenter: NOK");
        static_cast<DetachResult*>(context)->settle(false);
        return;
    }
    qWarning("unmount: OK");
    disk->eject(0, ejectDoneCallback, context);
}

// For a bundle identifier id this gives /Library/LaunchDaemons/id.plist.
QString launchDaemonPath(DriverVersion version)
{
    return QStringLiteral("/Library/LaunchDaemons/%1.plist").arg(getKextBundleId(version));
}

} // namespace

// The two launch daemon steps run first and their results are not checked. Disks are detached
// before instances are counted, and the bundle is deleted only after the unload step succeeded.
bool Data::unload(DriverVersion version)
{
    // Cleared first, so every early return leaves false.
    unloadResult = false;
    unload_launchctlUnload(version);
    unload_removePlist(version);
    syncFileSystems();
    if (!unload_detachDiskAndVolumes(version))
        return false;
    syncFileSystems();
    const QString id = getKextBundleId(version);
    // Any instance still counted after the detach stops the removal; the message says the driver
    // goes once the device is unplugged.
    if (calcInstanceCountViaIOREG(version) >= 1) {
        unloadErrorCode = -1;
        unloadError = QStringLiteral("Driver %1 unloading failed: retain count is more than 1 after disk ejecting! "
                                     "Driver will be unloaded after device unplug!")
                          .arg(id);
        qWarning("%s", qUtf8Printable(unloadError));
        return false;
    }
    if (!getServiceRegisterStatus(version)) {
        unloadErrorCode = -1;
        unloadError = QStringLiteral(
            "Driver %1 unloading failed: Can't detect service registration -> side effects. Just skip next stages!")
                          .arg(id);
        qWarning("%s", qUtf8Printable(unloadError));
        return false;
    }
    if (!unload_kextUnload(version, true))
        return false;
    // Deletion is tried only when the located bundle exists as a system path; a missing bundle
    // does not fail the removal.
    const QFileInfo installed = findInstalledKext(version);
    if (systemExists(installed)) {
        if (!unload_removeKext(installed.absoluteFilePath()))
            return false;
        syncFileSystems();
    }
    // Only the listing: a load attempt here could bring back the driver being removed.
    unloadResult = !isKextListedAsLoaded(version);
    return unloadResult;
}

// Succeeds without doing anything when the plist is absent or launchctl list does not mention the
// bundle identifier.
bool Data::unload_launchctlUnload(DriverVersion version)
{
    const QString plist = launchDaemonPath(version);
    if (!systemFile(plist).exists())
        return true;
    if (!runUserTool(QStringLiteral("/bin/launchctl"), { QStringLiteral("list") }).contains(getKextBundleId(version)))
        return true;
    // The plist path goes in as $1 instead of being pasted into the line; echo $? prints the
    // unload's exit status.
    return runRootLine(QStringLiteral("/bin/launchctl unload -wF \"$1\" ; echo $?"), { plist });
}

bool Data::unload_removePlist(DriverVersion version)
{
    const QString plist = launchDaemonPath(version);
    if (!systemFile(plist).exists())
        return true;
    return runRootLine(QStringLiteral("/bin/rm -f \"$1\" ; echo $?"), { plist });
}

// True when there is nothing to detach. False when no arbitration session can be made or any disk
// did not detach. A name that yields no disk object is skipped without changing the result.
bool Data::unload_detachDiskAndVolumes(DriverVersion version)
{
    const QStringList names = filterDrivesViaIOREG(version);
    if (names.isEmpty())
        return true;
    qWarning().noquote() << "Will detach drives:" << names;
    std::shared_ptr<arb::Session> session = arb::Session::create();
    if (!session)
        return false;
    bool overall = true;
    for (const QString& name : names) {
        std::shared_ptr<arb::Disk> disk = arb::Disk::fromBSDName(*session, name.toStdString());
        if (!disk)
            continue;
        DetachResult result;
        bool timedOut = false;
        {
            // The callbacks run on this queue; it goes before the result does, so an answer that comes
            // after the wait has ended finds the result still there and changes nothing that counts.
            platform::disks::DispatchQueue queue;
            session->schedule(&queue);
            disk->unmount(arb::UnmountWhole, unmountDoneCallback, &result);
            // The wait runs in one-second steps until a callback settles the result or 30 seconds
            // pass since the request, so a disk that never answers gives up after about 30 steps.
            const Clock::SteadyTime requested = Clock::steadyNow();
            std::unique_lock<std::mutex> lock(result.mutex);
            while (!result.set) {
                if (Clock::steadyNow() - requested > std::chrono::seconds(30)) {
                    timedOut = true;
                    break;
                }
                Clock::waitFor(result.changed, lock, std::chrono::seconds(1), [&] { return result.set; });
            }
            lock.unlock();
            // Unscheduled before the queue is destroyed at the end of this block.
            session->schedule(nullptr);
        }
        // A disk silent for the whole wait counts as not detached, whatever it says later.
        if (timedOut || !result.detached)
            overall = false;
    }
    return overall;
}

bool Data::unload_kextUnload(DriverVersion version, bool wholeExtension)
{
    // The listing alone: a removal never loads the driver it is about to unload.
    if (!isKextListedAsLoaded(version))
        return true;
    // wholeExtension false adds -p to kextunload; true leaves that slot empty.
    return runRootLine(QStringLiteral("/sbin/kextunload -b %1 -v 6 %2 ; echo $?")
                           .arg(getKextBundleId(version), wholeExtension ? QString() : QStringLiteral("-p")));
}

bool Data::unload_removeKext(const QString& path)
{
    // An empty path records code -1 but leaves unloadError as it was.
    if (path.isEmpty()) {
        unloadErrorCode = -1;
        qCritical("Driver unloading failed: driver path not found!");
        return false;
    }
    return runRootLine(QStringLiteral("/bin/rm -rf \"$1\"; echo $?"), { path });
}

} // namespace Talvo
