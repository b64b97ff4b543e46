/*
 * Reads machine files below a root that tests can move, lists machine folders in sorted order,
 * derives the platform UUID from /etc/machine-id, and reports uname's names and the Ethernet
 * hardware addresses. One process-wide Facts object guarded by its mutex holds the root and any
 * test overrides. Each fact either answers from the override or, when none is set, asks the
 * system. resetMachineFacts drops the root and both overrides together.
 */
#include "MachineFacts.h"

#include "MachineIdentity.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if_arp.h>
#include <sys/utsname.h>

namespace platform::host {

namespace {

struct Facts {
    std::mutex mutex;
    std::string root;
    // The flag tells an override of nullopt, which makes kernelNames report failure, apart from no
    // override at all; addressesSet does the same for addresses.
    bool namesSet = false;
    std::optional<KernelNames> names;
    bool addressesSet = false;
    std::optional<std::vector<HardwareAddress>> addresses;
};

Facts& facts()
{
    // Allocated and never deleted, so calls made while static objects are being destroyed at exit
    // still find it.
    static Facts* f = new Facts;
    return *f;
}

// Plain concatenation: root "/tmp/m" and "/etc/machine-id" give "/tmp/m/etc/machine-id", and an
// empty root leaves the path unchanged. The lock covers only the copy of the root, never the file
// access.
std::string machinePath(const std::string& absolutePath)
{
    std::lock_guard<std::mutex> lock(facts().mutex);
    return facts().root + absolutePath;
}

} // namespace

void setMachineRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(facts().mutex);
    facts().root = root;
}

std::optional<std::string> readMachineFile(const std::string& absolutePath, size_t limit)
{
    std::ifstream in(machinePath(absolutePath), std::ios::binary);
    if (!in)
        return std::nullopt;
    // The buffer starts at the full limit and is cut to what was read. A short file sets eof and
    // fail but not bad, so only bad counts as an error: a 33-byte file with limit 4096 yields 33
    // bytes.
    std::string content(limit, '\0');
    in.read(content.data(), static_cast<std::streamsize>(limit));
    if (in.bad())
        return std::nullopt;
    content.resize(static_cast<size_t>(in.gcount()));
    return content;
}

std::vector<std::string> listMachineFolder(const std::string& absolutePath)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(machinePath(absolutePath).c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::string platformUuid()
{
    const std::optional<std::string> id = readMachineFile("/etc/machine-id", 4096);
    return id ? Talvo::MachineIdentity::applicationUuid(*id) : std::string();
}

std::optional<KernelNames> kernelNames()
{
    {
        std::lock_guard<std::mutex> lock(facts().mutex);
        // Returns the override even when it is nullopt. The inner scope releases the lock before
        // uname runs.
        if (facts().namesSet)
            return facts().names;
    }
    utsname names {};
    if (::uname(&names) != 0)
        return std::nullopt;
    return KernelNames { names.nodename, names.machine };
}

void setKernelNames(std::optional<KernelNames> names)
{
    std::lock_guard<std::mutex> lock(facts().mutex);
    facts().namesSet = true;
    facts().names = std::move(names);
}

std::optional<std::vector<HardwareAddress>> ethernetAddresses()
{
    {
        std::lock_guard<std::mutex> lock(facts().mutex);
        if (facts().addressesSet)
            return facts().addresses;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<HardwareAddress> found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only packet-family entries carry link-level addresses; entries with no address are
        // skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6)
            continue;
        HardwareAddress address {};
        std::copy(link->sll_addr, link->sll_addr + 6, address.begin());
        found.push_back(address);
    }
    ::freeifaddrs(list);
    // An empty vector, not nullopt, when the list has no Ethernet interface.
    return found;
}

void setEthernetAddresses(std::optional<std::vector<HardwareAddress>> addresses)
{
    std::lock_guard<std::mutex> lock(facts().mutex);
    facts().addressesSet = true;
    facts().addresses = std::move(addresses);
}

void resetMachineFacts()
{
    std::lock_guard<std::mutex> lock(facts().mutex);
    facts().root.clear();
    facts().namesSet = false;
    facts().names.reset();
    facts().addressesSet = false;
    facts().addresses.reset();
}

} // namespace platform::host
