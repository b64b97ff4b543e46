#pragma once

#include <memory>
#include <string>

// Disk objects of the platform's disk arbitration, as far as the hot-plug observers hand them on: a
// session, and a disk object made from a BSD name.
namespace platform::disks {

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Sessions alive (leak checks).
    static size_t liveCount();
};

class Disk {
public:
    // "disk4s1" or "/dev/disk4s1"; the object names the disk whether or not it is attached now.
    const std::string& bsdName() const { return m_bsdName; }
    ~Disk();
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    // Disk objects alive (leak checks).
    static size_t liveCount();

private:
    explicit Disk(std::string bsdName);
    friend std::shared_ptr<Disk> createDiskFromBSDName(Session&, const std::string&);
    std::string m_bsdName;
};

// Null for an empty name. "/dev/" in front is accepted and dropped.
std::shared_ptr<Disk> createDiskFromBSDName(Session& session, const std::string& bsdName);

} // namespace platform::disks
