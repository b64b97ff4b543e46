#include "OffMachineGuard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstddef>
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
    // Only the name itself: the C library asks the name server for names under it.
    return ::strcasecmp(name, "localhost") == 0;
}

// The kernel takes an IPv6 address without its scope identifier too (24 bytes instead of 28).
constexpr socklen_t kShortestV6 = offsetof(sockaddr_in6, sin6_scope_id);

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
    } else if (address->sa_family == AF_INET6 && length >= kShortestV6) {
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

// A program that tries to leave the machine ends there, with status 1: however it would have ended (an exit
// that skips the exit handlers included), it fails.
[[noreturn]] void refuse(const std::string& what)
{
    const std::string line = "off-machine guard: refused " + what + "; the program ends with status 1\n";
    // Written in one piece and without the standard streams, whose locks another thread may hold.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(1);
}

// An Internet destination off the machine of a datagram or a fast-open send, refused.
void refuseSendTo(const sockaddr* address, socklen_t length)
{
    if (!address)
        return;
    const std::string off = offMachine(address, length);
    if (!off.empty())
        refuse("a send to " + off);
}

// Holds a lookup of `node` when a test asked for it (see holdLookupsOf); whether it did.
bool heldLookup(const char* node)
{
    std::unique_lock<std::mutex> lock(guard().mutex);
    const auto held = guard().held.find(node);
    if (held == guard().held.end())
        return false;
    ++guard().heldLookups;
    const std::chrono::seconds limit = held->second;
    lock.unlock();
    std::this_thread::sleep_for(limit);
    return true;
}

void refuseLookupOf(const char* name)
{
    if (name && !loopbackName(name))
        refuse(std::string("a lookup of ") + name);
}

// A reverse lookup asks the name server for any address but a loopback one.
void refuseReverseLookupOf(const void* address, socklen_t length, int family)
{
    if (!address)
        return;
    if (family == AF_INET && length >= sizeof(in_addr)) {
        in_addr v4 {};
        std::memcpy(&v4, address, sizeof v4);
        if (loopbackV4(v4))
            return;
    } else if (family == AF_INET6 && length >= sizeof(in6_addr)) {
        in6_addr v6 {};
        std::memcpy(&v6, address, sizeof v6);
        if (loopbackV6(v6))
            return;
    }
    refuse("a reverse lookup");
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

} // namespace offmachine

// The program's own definitions come before the C library's: every lookup and send the program makes through
// these functions lands here. (What the C library does inside, or a raw system call, does not: the tests run
// in a network namespace of their own where the machine allows it.)
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node && !loopbackName(node)) {
        if (heldLookup(node))
            return EAI_AGAIN;
        refuseLookupOf(node);
    }
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = next<Real>("getaddrinfo");
    return real(node, service, hints, result);
}

extern "C" int getaddrinfo_a(int mode, gaicb* list[], int count, sigevent* notification)
{
    for (int i = 0; i < count; ++i) {
        if (list[i])
            refuseLookupOf(list[i]->ar_name);
    }
    using Real = int (*)(int, gaicb*[], int, sigevent*);
    static const Real real = next<Real>("getaddrinfo_a");
    return real(mode, list, count, notification);
}

extern "C" hostent* gethostbyname(const char* name)
{
    refuseLookupOf(name);
    using Real = hostent* (*)(const char*);
    static const Real real = next<Real>("gethostbyname");
    return real(name);
}

extern "C" hostent* gethostbyname2(const char* name, int family)
{
    refuseLookupOf(name);
    using Real = hostent* (*)(const char*, int);
    static const Real real = next<Real>("gethostbyname2");
    return real(name, family);
}

extern "C" int gethostbyname_r(
    const char* name, hostent* out, char* buffer, size_t length, hostent** result, int* error)
{
    refuseLookupOf(name);
    using Real = int (*)(const char*, hostent*, char*, size_t, hostent**, int*);
    static const Real real = next<Real>("gethostbyname_r");
    return real(name, out, buffer, length, result, error);
}

extern "C" int gethostbyname2_r(
    const char* name, int family, hostent* out, char* buffer, size_t length, hostent** result, int* error)
{
    refuseLookupOf(name);
    using Real = int (*)(const char*, int, hostent*, char*, size_t, hostent**, int*);
    static const Real real = next<Real>("gethostbyname2_r");
    return real(name, family, out, buffer, length, result, error);
}

extern "C" hostent* gethostbyaddr(const void* address, socklen_t length, int family)
{
    refuseReverseLookupOf(address, length, family);
    using Real = hostent* (*)(const void*, socklen_t, int);
    static const Real real = next<Real>("gethostbyaddr");
    return real(address, length, family);
}

extern "C" int gethostbyaddr_r(const void* address, socklen_t length, int family, hostent* out, char* buffer,
    size_t bufferLength, hostent** result, int* error)
{
    refuseReverseLookupOf(address, length, family);
    using Real = int (*)(const void*, socklen_t, int, hostent*, char*, size_t, hostent**, int*);
    static const Real real = next<Real>("gethostbyaddr_r");
    return real(address, length, family, out, buffer, bufferLength, result, error);
}

// A name for the address is looked up unless only its digits are asked for; a name for the port comes from
// the machine's own table.
extern "C" int getnameinfo(const sockaddr* address, socklen_t length, char* host, socklen_t hostLength, char* service,
    socklen_t serviceLength, int flags)
{
    if (address && host && hostLength > 0 && !(flags & NI_NUMERICHOST)) {
        if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
            refuseReverseLookupOf(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr, sizeof(in_addr), AF_INET);
        else if (address->sa_family == AF_INET6 && length >= kShortestV6)
            refuseReverseLookupOf(
                &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, sizeof(in6_addr), AF_INET6);
    }
    using Real = int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
    static const Real real = next<Real>("getnameinfo");
    return real(address, length, host, hostLength, service, serviceLength, flags);
}

// The name-server queries always ask the configured name server, whatever the name: each is refused. Their
// header calls them by the C library's double-underscore names; both are covered.
#define OFFMACHINE_REFUSE_QUERY(function, ...)                                                                         \
    extern "C" int function(__VA_ARGS__)                                                                               \
    {                                                                                                                  \
        refuse("a name-server query (" #function ")");                                                                 \
    }
OFFMACHINE_REFUSE_QUERY(res_query, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_query, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(res_search, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_search, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(res_querydomain, const char*, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_querydomain, const char*, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(res_send, const unsigned char*, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_send, const unsigned char*, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(res_nquery, void*, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_nquery, void*, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(res_nsearch, void*, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_nsearch, void*, const char*, int, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(res_nsend, void*, const unsigned char*, int, unsigned char*, int)
OFFMACHINE_REFUSE_QUERY(__res_nsend, void*, const unsigned char*, int, unsigned char*, int)
#undef OFFMACHINE_REFUSE_QUERY

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    const std::string off = address ? offMachine(address, length) : std::string();
    if (!off.empty())
        refuse("a connection to " + off);
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const Real real = next<Real>("connect");
    return real(fd, address, length);
}

extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* address, socklen_t length)
{
    refuseSendTo(address, length);
    using Real = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    static const Real real = next<Real>("sendto");
    return real(fd, data, size, flags, address, length);
}

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags)
{
    if (message)
        refuseSendTo(static_cast<const sockaddr*>(message->msg_name), message->msg_namelen);
    using Real = ssize_t (*)(int, const msghdr*, int);
    static const Real real = next<Real>("sendmsg");
    return real(fd, message, flags);
}

extern "C" int sendmmsg(int fd, mmsghdr* messages, unsigned int count, int flags)
{
    for (unsigned int i = 0; messages && i < count; ++i)
        refuseSendTo(static_cast<const sockaddr*>(messages[i].msg_hdr.msg_name), messages[i].msg_hdr.msg_namelen);
    using Real = int (*)(int, mmsghdr*, unsigned int, int);
    static const Real real = next<Real>("sendmmsg");
    return real(fd, messages, count, flags);
}
