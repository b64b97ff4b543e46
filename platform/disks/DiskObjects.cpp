/*
 * Counts live Session and Disk objects for leak checks; Session carries no other state.
 */
#include "DiskObjects.h"

#include <atomic>

namespace platform::disks {

namespace {

std::atomic<size_t> g_sessions { 0 };
std::atomic<size_t> g_disks { 0 };

} // namespace

Session::Session()
{
    ++g_sessions;
}

Session::~Session()
{
    --g_sessions;
}

size_t Session::liveCount()
{
    return g_sessions;
}

Disk::Disk(std::string bsdName)
    : m_bsdName(std::move(bsdName))
{
    ++g_disks;
}

Disk::~Disk()
{
    --g_disks;
}

size_t Disk::liveCount()
{
    return g_disks;
}

// The session is not used. A leading "/dev/" is stripped, and "/dev/" alone gives null.
std::shared_ptr<Disk> createDiskFromBSDName(Session& /*session*/, const std::string& bsdName)
{
    const std::string prefix = "/dev/";
    std::string name = bsdName.compare(0, prefix.size(), prefix) == 0 ? bsdName.substr(prefix.size()) : bsdName;
    if (name.empty())
        return nullptr;
    return std::shared_ptr<Disk>(new Disk(std::move(name)));
}

} // namespace platform::disks
