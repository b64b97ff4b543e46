#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the multi-call tool program and the process serving it say to each other over their socket: the
// request is the argument vector (the tool's name first) as a count and length-prefixed strings; the reply
// is the exit status followed by everything the tool printed, up to the end of the connection.
namespace platform::host::hostwire {

// Where, below the file-system root, the serving process leaves its socket's name.
constexpr const char* kSocketNameFile = "/var/run/quenlow-host-tools";

// The tools and where the system keeps them; each tool's link lies at its path below the root. Never
// destroyed: a root command that may still run at exit (the extension cache's rebuild) walks it.
inline const std::map<std::string, std::string>& toolPaths()
{
    static const auto* paths = new std::map<std::string, std::string> {
        { "kextload", "/sbin/kextload" },
        { "kextunload", "/sbin/kextunload" },
        { "kextstat", "/usr/sbin/kextstat" },
        { "kextfind", "/usr/sbin/kextfind" },
        { "kextcache", "/usr/sbin/kextcache" },
        { "launchctl", "/bin/launchctl" },
        { "ioreg", "/usr/sbin/ioreg" },
        { "diskutil", "/usr/sbin/diskutil" },
        { "chown", "/usr/sbin/chown" },
        { "sync", "/bin/sync" },
    };
    return *paths;
}

inline bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool readAll(int fd, void* data, std::size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool writeRequest(int fd, const std::vector<std::string>& argv)
{
    const std::uint32_t count = static_cast<std::uint32_t>(argv.size());
    if (!writeAll(fd, &count, sizeof count))
        return false;
    for (const std::string& a : argv) {
        const std::uint32_t length = static_cast<std::uint32_t>(a.size());
        if (!writeAll(fd, &length, sizeof length) || !writeAll(fd, a.data(), a.size()))
            return false;
    }
    return true;
}

inline bool readRequest(int fd, std::vector<std::string>& argv)
{
    constexpr std::uint32_t kLimit = 1u << 20; // a request is an argument vector, never this large
    std::uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count) || count > 4096)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (!readAll(fd, &length, sizeof length) || length > kLimit)
            return false;
        std::string a(length, '\0');
        if (!readAll(fd, a.data(), length))
            return false;
        argv.push_back(std::move(a));
    }
    return true;
}

inline bool writeReply(int fd, std::int32_t status, const std::string& output)
{
    return writeAll(fd, &status, sizeof status) && writeAll(fd, output.data(), output.size());
}

} // namespace platform::host::hostwire
