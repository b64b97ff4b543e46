#include "OffMachineGuard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Heap-held and never destroyed: lookups on other threads may still come while the program ends.
struct Guard {
    std::mutex mutex;
    std::map<std::string, std::chrono::seconds> held;
    int heldLookups = 0;
    std::vector<std::string> refused;
};

Guard& guard()
{
    static Guard* g = new Guard;
    return *g;
}

template <class F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool endsWith(const char* text, const char* tail)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(tail);
    return n >= m && ::strcasecmp(text + n - m, tail) == 0;
}

bool loopbackV4(in_addr address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool loopbackV6(const in6_addr& address)
{
    if (IN6_IS_ADDR_LOOPBACK(&address))
        return true;
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return false;
    in_addr v4 {};
    std::memcpy(&v4, address.s6_addr + 12, 4);
    return loopbackV4(v4);
}

bool loopbackName(const char* name)
{
    in_addr v4 {};
    in6_addr v6 {};
    if (::inet_pton(AF_INET, name, &v4) == 1)
        return loopbackV4(v4);
    if (::inet_pton(AF_INET6, name, &v6) == 1)
        return loopbackV6(v6);
    return ::strcasecmp(name, "localhost") == 0 || endsWith(name, ".localhost");
}

// An Internet address off the machine as text ("address port n"); empty for a loopback address or a socket
// of another family.
std::string offMachine(const sockaddr* address, socklen_t length)
{
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (loopbackV4(v4->sin_addr))
            return {};
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (loopbackV6(v6->sin6_addr))
            return {};
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return {};
    }
    return std::string(text) + " port " + std::to_string(port);
}

void refuse(std::string what)
{
    std::fprintf(stderr, "off-machine guard: refused %s\n", what.c_str());
    std::lock_guard<std::mutex> lock(guard().mutex);
    guard().refused.push_back(std::move(what));
}

// A program that tried to leave the machine fails, whatever its tests reported.
void failIfRefused()
{
    std::lock_guard<std::mutex> lock(guard().mutex);
    if (guard().refused.empty())
        return;
    std::fprintf(stderr, "off-machine guard: %zu lookup(s) or connection(s) off the machine were attempted\n",
        guard().refused.size());
    std::fflush(stderr);
    ::_exit(1);
}

__attribute__((constructor)) void installExitCheck()
{
    std::atexit(&failIfRefused);
}

} // namespace

namespace offmachine {

void holdLookupsOf(const std::string& name, std::chrono::seconds limit)
{
    std::lock_guard<std::mutex> lock(guard().mutex);
    guard().held[name] = limit;
}

int heldLookups()
{
    std::lock_guard<std::mutex> lock(guard().mutex);
    return guard().heldLookups;
}

std::vector<std::string> refused()
{
    std::lock_guard<std::mutex> lock(guard().mutex);
    return guard().refused;
}

} // namespace offmachine

// The program's own definitions come before the C library's: every lookup and connection lands here.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node && !loopbackName(node)) {
        std::unique_lock<std::mutex> lock(guard().mutex);
        const auto held = guard().held.find(node);
        if (held != guard().held.end()) {
            ++guard().heldLookups;
            const std::chrono::seconds limit = held->second;
            lock.unlock();
            std::this_thread::sleep_for(limit);
            return EAI_AGAIN;
        }
        lock.unlock();
        refuse(std::string("lookup of ") + node);
        return EAI_FAIL;
    }
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = next<Real>("getaddrinfo");
    return real(node, service, hints, result);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    const std::string off = address ? offMachine(address, length) : std::string();
    if (!off.empty()) {
        refuse("connection to " + off);
        errno = ENETUNREACH;
        return -1;
    }
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const Real real = next<Real>("connect");
    return real(fd, address, length);
}
