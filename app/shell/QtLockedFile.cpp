#include "QtLockedFile.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString& name)
    : QFile(name)
{
}

QtLockedFile::~QtLockedFile()
{
    if (isOpen())
        unlock();
}

bool QtLockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen()) {
        qWarning("QtLockedFile::lock(): file is not opened");
        return false;
    }
    if (mode == Unlocked)
        return unlock();
    if (mode == m_lockMode)
        return true;
    // A lock already held is converted in place: giving it up first would remove the file and leave a
    // moment in which another process could take it.

    struct flock request { };
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0; // to the end of the file, however long it grows
    request.l_type = mode == ExclusiveLock ? F_WRLCK : F_RDLCK;
    if (::fcntl(handle(), block ? F_SETLKW : F_SETLK, &request) == -1) {
        if (errno != EINTR && errno != EAGAIN && errno != EACCES)
            qWarning("QtLockedFile::lock(): fcntl: %s", std::strerror(errno));
        return false;
    }
    m_lockMode = mode;
    return true;
}

bool QtLockedFile::unlock()
{
    if (!isOpen()) {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }
    if (!isLocked())
        return true;

    struct flock request { };
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;
    request.l_type = F_UNLCK;
    if (::fcntl(handle(), F_SETLKW, &request) == -1)
        return false;
    m_lockMode = Unlocked;
    remove();
    return true;
}

bool QtLockedFile::isLocked() const
{
    return m_lockMode != Unlocked;
}

QtLockedFile::LockMode QtLockedFile::lockMode() const
{
    return m_lockMode;
}
