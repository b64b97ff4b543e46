// Work that runs on while the process exits, in the ways the program leaves work running: a root command
// on a detached thread (the extension cache's rebuild, which nothing waits for; with the system's tools
// served, as the demonstration serves them, it runs one of them), work on the global
// dispatch queue (whose thread ends only when the queue itself is destroyed, last), and the system's tools
// still served when the program leaves by std::exit. Whatever state that work reaches must still be there,
// however far the exit has got.
//
// Each case registers an exit handler before the state it checks exists, so the handler runs after that
// state would have been destroyed; only then does the work go on. The threads meet through relaxed flags,
// which order nothing: ThreadSanitizer reports any destroyed state the work touches as a race with its
// destruction, AddressSanitizer as a use after free.
//   work_at_exit root-command | served-root-command | disk-queue | host-tools
#include <disks/DiskArbitration.h>
#include <disks/DispatchQueue.h>
#include <disks/MountTable.h>
#include <host/Authorization.h>
#include <host/FileSystemRoot.h>
#include <host/HostTools.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace disks = platform::disks;
namespace host = platform::host;

namespace {

enum class Outcome { Running, Succeeded, Failed };

std::atomic<bool> g_exiting { false };
std::atomic<Outcome> g_outcome { Outcome::Running };

// Real time: only a guard against work that never gets there.
template <class Predicate> bool waitUntil(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The exit handler: lets the work go on, and fails the process when it does not end or ends wrong.
void letTheWorkEnd()
{
    g_exiting.store(true, std::memory_order_relaxed);
    if (!waitUntil([] { return g_outcome.load(std::memory_order_relaxed) != Outcome::Running; })) {
        std::fputs("the work left running at exit never ended\n", stderr);
        _exit(3);
    }
    if (g_outcome.load(std::memory_order_relaxed) != Outcome::Succeeded) {
        std::fputs("the work left running at exit failed\n", stderr);
        _exit(1);
    }
}

// Runs `work` once the exit has begun, and records how it went.
template <class Work> auto atExit(Work work)
{
    return [work] {
        if (waitUntil([] { return g_exiting.load(std::memory_order_relaxed); }))
            g_outcome.store(work() ? Outcome::Succeeded : Outcome::Failed, std::memory_order_relaxed);
    };
}

bool runAsRoot(host::AuthorizationRef ref, const std::string& tool, const std::vector<std::string>& arguments)
{
    std::string output;
    int exitStatus = -1;
    return host::executeWithPrivileges(ref, tool, arguments, &output, exitStatus) == host::AuthorizationStatus::Success
        && exitStatus == 0;
}

// A file-system root below the test's temporary folder.
bool useFileSystemRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return host::setFileSystemRoot(std::string(tmp != nullptr ? tmp : "/tmp") + "/work-at-exit-root");
}

// With `served`, the system's tools are served under a root and the rebuild runs one of them; nothing runs
// a tool's program here, so any program stands for the multi-call one.
int rootCommand(bool served)
{
    std::atexit(letTheWorkEnd);
    if (served && (!useFileSystemRoot() || !host::startHostTools("/bin/true"))) {
        std::fputs("cannot serve the system's tools\n", stderr);
        return 1;
    }
    // As the installation does: one authorization with the admin right, a root step, then the rebuild.
    host::AuthorizationRef ref = 0;
    if (host::createAuthorization(ref) != host::AuthorizationStatus::Success
        || host::copyRight(ref, "system.privilege.admin", std::string(),
               host::AuthorizationFlagInteractionAllowed | host::AuthorizationFlagExtendRights)
            != host::AuthorizationStatus::Success
        || !runAsRoot(ref, "/bin/true", {})) {
        std::fputs("the root step before the rebuild failed\n", stderr);
        return 1;
    }
    const std::string tool = served ? "/usr/sbin/kextcache" : "/bin/true";
    const std::vector<std::string> arguments
        = served ? std::vector<std::string> { "-system-caches" } : std::vector<std::string> {};
    std::thread(atExit([ref, tool, arguments] { return runAsRoot(ref, tool, arguments); })).detach();
    return 0;
}

int diskQueue()
{
    // The queue first, as when a disk session is scheduled on it before anything reads the mounts.
    disks::DispatchQueue& queue = disks::DispatchQueue::globalHighPriority();
    std::atexit(letTheWorkEnd);
    disks::mount(disks::MountInfo { "/dev/disk4s1", "/Volumes/Backup Disk", "hfs", 4096, 1000 });
    const std::string url = "file:///Volumes/Backup%20Disk/";
    if (disks::arbitration::folderUrl("/Volumes/Backup Disk") != url) {
        std::fputs("the volume's address is wrong\n", stderr);
        return 1;
    }
    // A description of the disk on the queue, as an appearance scan makes one.
    queue.async(atExit([url] {
        const std::vector<disks::MountInfo> mounted = disks::mounts();
        return mounted.size() == 1 && disks::arbitration::folderUrl(mounted[0].mountedOn) == url;
    }));
    return 0;
}

int hostTools()
{
    // Nothing runs a tool here, so any program stands for the multi-call one.
    if (!useFileSystemRoot() || !host::startHostTools("/bin/true")) {
        std::fputs("cannot serve the system's tools\n", stderr);
        return 1;
    }
    // Leaves as the program does when another instance already runs: by std::exit, with the tools served.
    std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "root-command" || mode == "served-root-command")
        return rootCommand(mode == "served-root-command");
    if (mode == "disk-queue")
        return diskQueue();
    if (mode == "host-tools")
        return hostTools();
    std::fprintf(stderr, "usage: %s root-command|served-root-command|disk-queue|host-tools\n", argv[0]);
    return 2;
}
