/*
 * Waits for a disk with a given BSD name by listening to external-disk appearances from
 * construction on, then blocking in the destructor. The session calls back through the object
 * pointer given as context. DiskAppeared counts matching disks under semaphoreMutex and wakes the
 * waiter, and cancel wakes it without a disk. The object must outlive every callback until
 * unregister in the destructor.
 */
#include "WaitForDisk.h"

#include <Clock.h>

#include <chrono>

namespace da = platform::disks::arbitration;

WaitForDisk::WaitForDisk(std::shared_ptr<da::Session> s, const std::string& bsdName)
    : session(std::move(s))
    , name(bsdName)
{
    if (name.empty())
        return;
    if (!session) {
        session = da::Session::create();
        // ownSession is true only when create succeeded, so the destructor unschedules only a
        // session this object made.
        ownSession = session != nullptr;
        if (ownSession)
            session->schedule(&platform::disks::DispatchQueue::globalHighPriority());
    }
    if (!session) {
        // Nobody can tell us of the disk: nothing to wait for.
        cancelled = true;
        return;
    }
    // Every disk not marked internal is reported; DiskAppeared then filters by name.
    da::Match external;
    external.deviceInternal = false;
    session->registerDiskAppeared(external, &WaitForDisk::diskAppearedCallback, this);
}

WaitForDisk::~WaitForDisk()
{
    if (name.empty() || !session)
        return;
    {
        std::unique_lock<std::mutex> lock(semaphoreMutex);
        // Returns once a matching disk was counted, cancel was called, or kLimitMs has passed. A
        // disk counted before the destructor ran makes it return at once.
        Talvo::Clock::waitFor(semaphoreSignal, lock, std::chrono::milliseconds(kLimitMs),
            [this] { return semaphoreCount > 0 || cancelled; });
    }
    session->unregister(&WaitForDisk::diskAppearedCallback, this);
    if (ownSession)
        session->schedule(nullptr);
}

void WaitForDisk::DiskAppeared(da::Disk* disk)
{
    const std::optional<da::Description> d = disk != nullptr ? disk->copyDescription() : std::nullopt;
    // A null disk, or one without a description, is ignored just like a disk of another name.
    if (!d || d->mediaBSDName != name)
        return;
    {
        std::lock_guard<std::mutex> lock(semaphoreMutex);
        ++semaphoreCount;
    }
    semaphoreSignal.notify_all();
}

void WaitForDisk::diskAppearedCallback(da::Disk* disk, void* context)
{
    static_cast<WaitForDisk*>(context)->DiskAppeared(disk);
}

void WaitForDisk::cancel()
{
    {
        std::lock_guard<std::mutex> lock(semaphoreMutex);
        cancelled = true;
    }
    semaphoreSignal.notify_all();
}

bool WaitForDisk::appeared()
{
    std::lock_guard<std::mutex> lock(semaphoreMutex);
    return semaphoreCount > 0;
}
