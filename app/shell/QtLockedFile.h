#pragma once

#include <QFile>

// A file with an advisory lock over its whole length, shared or exclusive, that other processes see.
// The holder of a lock removes the file when it gives the lock up.
class QtLockedFile : public QFile {
public:
    enum LockMode { Unlocked = 0, SharedLock = 1, ExclusiveLock = 2 };

    QtLockedFile();
    explicit QtLockedFile(const QString& name);
    ~QtLockedFile() override;

    bool lock(LockMode mode, bool block = true);
    bool unlock();
    bool isLocked() const;
    LockMode lockMode() const;

private:
    LockMode m_lockMode = Unlocked;
};
