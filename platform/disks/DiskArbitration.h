#pragma once

#include "DispatchQueue.h"

#include <memory>
#include <optional>
#include <string>

// Disk arbitration of the platform model: sessions whose callbacks run on a dispatch queue, disk objects
// made from BSD names with their descriptions (taken from the registry's media and the mount table),
// disk-appeared and peek callbacks, unmount with approval callbacks that may dissent, and claims.
// A disk is every registered media entry with a BSD name. Thread-safe.
namespace platform::disks::arbitration {

// Why an operation was refused.
struct Dissenter {
    int status = 0;
    std::string text;
};
constexpr int kDissentNotFound = 1; // no such disk
constexpr int kDissentBusy = 2; // a volume is in use, or a claim holder refused

struct Description {
    std::string mediaBSDName;
    bool wholeMedia = false;
    bool leafMedia = true; // no slices below it
    bool deviceInternal = false;
    // Present only for a disk with a mounted volume. The path is a file URL with its escapes
    // ("file:///Volumes/My%20Disk/").
    std::optional<std::string> volumePath;
    std::optional<std::string> volumeName;
    std::optional<std::string> volumeKind; // the file-system type: "hfs", "exfat", "msdos" ...
};

// The path of a file URL as the URL writes it, escapes kept ("/Volumes/My%20Disk/"); none for anything
// that is not a file URL.
std::optional<std::string> urlPath(const std::string& url);
// The file URL of a folder: every byte outside the unreserved and sub-delimiter characters escaped as
// %XX, a trailing "/".
std::string folderUrl(const std::string& path);

// Which disks a callback is for; the default matches every disk.
struct Match {
    std::optional<bool> deviceInternal;
    bool volumeUnrecognized = false; // only leaf media without a mounted volume
    bool matches(const Description& d) const;
};

class Disk;
using DiskCallback = void (*)(Disk* disk, void* context);
// Completion of an unmount or a claim: no dissenter means it was done.
using DiskDoneCallback = void (*)(Disk* disk, const Dissenter* dissenter, void* context);
// Asked before an unmount, or when another session wants a claimed disk: a dissenter refuses.
using DiskApprovalCallback = std::optional<Dissenter> (*)(Disk* disk, void* context);

enum UnmountOptions : unsigned { UnmountDefault = 0, UnmountWhole = 1 };

class Session : public std::enable_shared_from_this<Session> {
public:
    // Null when the service cannot be reached (see failNextSessionCreates).
    static std::shared_ptr<Session> create();
    // Unschedules and gives up the session's claims.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Callbacks run on the queue (null: unscheduled, nothing is delivered).
    void schedule(DispatchQueue* queue);
    DispatchQueue* queue() const;

    // Disk-appeared callbacks also hear of the disks present when they are registered and scheduled.
    void registerDiskAppeared(const Match& match, DiskCallback callback, void* context);
    // Peek callbacks hear of arriving disks before the appeared callbacks, lowest order first.
    void registerDiskPeek(const Match& match, int order, DiskCallback callback, void* context);
    void registerUnmountApproval(const Match& match, DiskApprovalCallback callback, void* context);
    // Removes every registration of the callback with this context. Once it returns (off the queue),
    // the callback is not running and will not run again.
    void unregister(DiskCallback callback, void* context);
    void unregister(DiskApprovalCallback callback, void* context);
    void unregister(DiskDoneCallback callback, void* context);

    static std::size_t liveCount();

    struct Impl; // registrations and scheduling, private to the implementation file

private:
    friend class Disk;
    Session();
    std::unique_ptr<Impl> m_impl;
};

class Disk {
public:
    // Null for an empty name; "/dev/" in front is dropped. The disk need not be present.
    static std::shared_ptr<Disk> fromBSDName(Session& session, const std::string& bsdName);
    ~Disk();
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    const std::string& bsdName() const { return m_bsdName; }
    // None when the disk is not present.
    std::optional<Description> copyDescription() const;
    // Asynchronous; the callback runs on the session's queue once the session is scheduled. With
    // UnmountWhole every volume of the whole disk goes.
    void unmount(unsigned options, DiskDoneCallback callback, void* context);
    // Asynchronous, as unmount: the disk's media is taken away; a disk that is gone or that cannot be
    // ejected gets a dissenter.
    void eject(unsigned options, DiskDoneCallback callback, void* context);
    // Claims the disk for the session; a claim held by another session is asked to let go first.
    void claim(DiskApprovalCallback release, void* releaseContext, DiskDoneCallback done, void* context);

    static std::size_t liveCount();

private:
    Disk(std::shared_ptr<Session> session, std::string bsdName);
    std::shared_ptr<Session> m_session;
    std::string m_bsdName;
};

// The session that holds a claim on the disk; null when nobody does.
std::shared_ptr<Session> claimHolder(const std::string& bsdName);
// Makes the next n Session::create calls fail.
void failNextSessionCreates(int n);

} // namespace platform::disks::arbitration
