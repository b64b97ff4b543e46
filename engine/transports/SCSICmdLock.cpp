/*
 * Builds a per-drive session lock. The drive's serial number, narrowed to bytes, names a
 * file-based mutex that the returned object owns, so the lock lasts as long as that object does.
 */
#include "SCSICmdLock.h"

#include "FileBasedMutex.h"
#include "WideText.h"

#include <string>

namespace Talvo {

struct SCSICmdLock::Data {
    std::unique_ptr<FileBasedMutex> mutex;
};

SCSICmdLock::SCSICmdLock()
    : d(new Data)
{
}

SCSICmdLock::~SCSICmdLock() = default;

std::unique_ptr<SCSICmdLock> SCSICmdLock::getSessionLock(
    const std::shared_ptr<AbstractDriveEntryPoint>& drive, std::chrono::milliseconds timeout)
{
    if (!drive)
        return nullptr;
    const std::string key = narrowToBytes(drive->getSerialNumber());
    auto lock = std::make_unique<SCSICmdLock>();
    lock->d->mutex = std::make_unique<FileBasedMutex>(key.c_str());
    // The timeout goes down as a 32-bit millisecond count; on failure the partly built lock is
    // destroyed here and the caller gets null.
    if (!lock->d->mutex->tryLock(static_cast<std::uint32_t>(timeout.count())))
        return nullptr;
    return lock;
}

} // namespace Talvo
