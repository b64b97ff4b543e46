#pragma once

#include <disks/DiskArbitration.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// A scope object that waits for one disk to appear: it listens for external disks from its construction
// on and, when it ends, waits until the disk with the awaited BSD name has appeared. The wait is bounded
// (kLimitMs); a disk that has not appeared by then is given up.
class WaitForDisk {
public:
    static constexpr int kLimitMs = 30000;

    // With a null session the waiter makes one of its own on the high-priority global queue. An empty
    // name makes the waiter inert.
    WaitForDisk(std::shared_ptr<platform::disks::arbitration::Session> session, const std::string& bsdName);
    ~WaitForDisk();
    WaitForDisk(const WaitForDisk&) = delete;
    WaitForDisk& operator=(const WaitForDisk&) = delete;

    void DiskAppeared(platform::disks::arbitration::Disk* disk);
    static void diskAppearedCallback(platform::disks::arbitration::Disk* disk, void* context);

    // The end does not wait: what was to make the disk appear has failed.
    void cancel();
    // Whether the disk has appeared so far.
    bool appeared();

private:
    std::shared_ptr<platform::disks::arbitration::Session> session;
    bool ownSession = false;
    std::string name;
    std::mutex semaphoreMutex;
    std::condition_variable semaphoreSignal;
    int semaphoreCount = 0;
    bool cancelled = false;
};
