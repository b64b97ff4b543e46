#pragma once

#include "AbstractDriveEntryPoint.h"

#include <chrono>
#include <memory>

class FileBasedMutex;

namespace Talvo {

// The per-drive session lock that a chip driver holds around one command sequence, keyed by the drive's
// serial number. Destroying it releases the lock.
class SCSICmdLock {
public:
    SCSICmdLock();
    ~SCSICmdLock();
    SCSICmdLock(const SCSICmdLock&) = delete;
    SCSICmdLock& operator=(const SCSICmdLock&) = delete;

    // The lock of the drive, taken within `timeout`; empty when the drive is empty or the lock was not
    // obtained in time.
    static std::unique_ptr<SCSICmdLock> getSessionLock(
        const std::shared_ptr<AbstractDriveEntryPoint>& drive, std::chrono::milliseconds timeout);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
