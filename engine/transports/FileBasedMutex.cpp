#include "FileBasedMutex.h"

#include "StringHash.h"
#include "WideText.h"

#include "Clock.h"
#include "host/FileSystemRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct FileBasedMutex::Data {
    int fd = -1;
    bool locked = false;
};

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(20);
const wchar_t* const kUnreadable = L"FileBasedMutex::lock(): Error, locked file can't be readed";

// Opens the lock file, creating it readable and writable by every user (the lock is shared between
// users) but not executable. Never follows a link, never leaks into child processes, and refuses anything
// that is not a regular file. -1 on failure.
int openLockFile(const std::string& path)
{
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        // Set the mode explicitly rather than clearing the process-wide creation mask around open().
        ::fchmod(fd, 0666);
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), flags | O_NONBLOCK);
    }
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string FileBasedMutex::lockFilePath(const char* key)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(Talvo::stringHash64(key, std::strlen(key))));
    return platform::host::systemPath(std::string("/tmp/") + hex);
}

FileBasedMutex::FileBasedMutex(const char* key)
    : d(new Data)
{
    d->fd = openLockFile(lockFilePath(key));
    if (d->fd < 0)
        return;
    // The content means nothing to the lock; other programs write the same.
    const off_t end = ::lseek(d->fd, 0, SEEK_END);
    if (end >= 0 && end <= 4) {
        const std::size_t length = std::strlen(key);
        const char* content = length >= 5 ? key : "default";
        const std::size_t size = length >= 5 ? length : 7;
        if (::write(d->fd, content, size) < 0) {
            // Nothing to do: the lock works whatever the file holds.
        }
    }
}

FileBasedMutex::~FileBasedMutex()
{
    unlock();
    if (d->fd >= 0)
        ::close(d->fd);
}

bool FileBasedMutex::tryLock(std::uint32_t timeoutMs)
{
    // A zero time-out never tries. Any other makes at least one attempt, even when the thread was held up
    // past the deadline before it: a free lock is then still taken, never reported as held elsewhere.
    if (timeoutMs == 0)
        return false;
    // A steady clock: a wall-clock step must neither cut the wait short nor stretch it.
    const auto deadline = Talvo::Clock::steadyNow() + std::chrono::milliseconds(timeoutMs);
    do {
        if (d->fd < 0) {
            std::wcerr << kUnreadable << std::endl;
        } else if (::flock(d->fd, LOCK_EX | LOCK_NB) == 0) {
            d->locked = true;
            return true;
        } else if (errno != EWOULDBLOCK) {
            std::wcerr << L"FileBasedMutex::lock(): fcntl: " << Talvo::widenBytes(std::strerror(errno)) << std::endl;
        }
        Talvo::Clock::sleepFor(kPollPeriod);
    } while (Talvo::Clock::steadyNow() < deadline);
    return false;
}

void FileBasedMutex::unlock()
{
    if (!d->locked)
        return;
    if (d->fd < 0)
        std::wcerr << kUnreadable << std::endl;
    else if (::flock(d->fd, LOCK_UN) != 0)
        std::wcerr << L"FileBasedMutex::unlock(): fcntl: " << Talvo::widenBytes(std::strerror(errno)) << std::endl;
    d->locked = false;
}
