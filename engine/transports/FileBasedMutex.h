#pragma once

#include <cstdint>
#include <memory>
#include <string>

// An exclusive advisory lock on a file under "/tmp/" named by the hash of a key (a device's serial
// number), shared by every process and every object that uses the same key: another object for the same
// key, in this process or another, waits as a second process would. Released by unlock(), by the
// object's destruction, or when the process ends. One object is used by one thread at a time.
class FileBasedMutex {
public:
    explicit FileBasedMutex(const char* key);
    ~FileBasedMutex();
    FileBasedMutex(const FileBasedMutex&) = delete;
    FileBasedMutex& operator=(const FileBasedMutex&) = delete;

    // Tries to take the lock every 20 ms until `timeoutMs` have passed; false at once for 0.
    bool tryLock(std::uint32_t timeoutMs);
    // Releases the lock if this object holds it.
    void unlock();

    // The lock file's path for a key: "/tmp/" and the key's hash in lower-case hexadecimal, mapped into
    // the platform's file-system root.
    static std::string lockFilePath(const char* key);

private:
    struct Data;
    std::unique_ptr<Data> d;
};
