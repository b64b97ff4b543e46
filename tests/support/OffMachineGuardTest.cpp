// The guard itself: every call it refuses ends the program there with status 1, whatever the program does
// next; loopback names and addresses pass.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Exit status of a child whose unshare fails. It differs from the 0 of a normal end and the 1 of a
// refusal, so the tests can tell "skip" from "pass" or "fail".
constexpr int kNoNamespace = 77;
// Neither "localhost" nor an address in digits, so the guard refuses a lookup of it before the C
// library is asked.
const char kOutsideName[] = "guard-test.example";
const char kOutsideAddress[] = "192.0.2.1"; // a documentation address: no host has it
const char kOutsideV6Address[] = "2001:db8::1"; // the same for IPv6

// Builds an IPv4 socket address, with the port put into network byte order as connect and sendto
// expect.
sockaddr_in address(const char* text, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

// The connect result is ignored. A refused connect never returns, and one let through finds no
// interface up in the child's namespace. Only the child's exit status and standard error are
// judged.
void connectTo(const char* text)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = address(text, 443);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::close(fd);
}

// Same pattern as connectTo, but a one-byte datagram to port 53 goes through sendto.
void sendDatagramTo(const char* text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = address(text, 53);
    (void)::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::close(fd);
}

// Same as address() for IPv6. The full 28-byte structure is built, and callers pick how much of it
// to pass as the length.
sockaddr_in6 addressV6(const char* text, int port)
{
    sockaddr_in6 a {};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, text, &a.sin6_addr);
    return a;
}

// `length` 24: an IPv6 address as the kernel also takes it, without the scope identifier.
void connectToV6(const char* text, socklen_t length)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const sockaddr_in6 a = addressV6(text, 443);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&a), length);
    ::close(fd);
}

// Passes `length` straight to sendto, so 24 bytes exercises the guard's kShortestV6 bound on the
// datagram path.
void sendDatagramToV6(const char* text, socklen_t length)
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const sockaddr_in6 a = addressV6(text, 53);
    (void)::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&a), length);
    ::close(fd);
}

// With flags 0 the guard checks the address for a reverse lookup. With NI_NUMERICHOST it skips
// that check and passes the call on. Callers ignore the returned code.
int nameOf(const char* text, int flags)
{
    const sockaddr_in a = address(text, 443);
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    return ::getnameinfo(
        reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, service, sizeof service, flags);
}

// The message holds pointers to `a` and `part`, so both must outlive every use of it. The guard
// judges sendmsg and sendmmsg by msg_name and msg_namelen only.
msghdr messageTo(sockaddr_in& a, iovec& part)
{
    msghdr m {};
    m.msg_name = &a;
    m.msg_namelen = sizeof a;
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    return m;
}

struct Outcome {
    int status = -1; // exit status; -1 when ended by a signal
    // Everything the child wrote to standard error, including the guard's refusal line.
    std::string errors;
};

// Runs `call` and then `end` in a child process inside a network namespace of its own with no interface up:
// a call that the guard let through would find no network at all instead of leaving the machine.
Outcome run(const std::function<void()>& call, const std::function<void()>& end)
{
    const char* folder = std::getenv("QUENLOW_TEST_TMP");
    std::string path = std::string(folder ? folder : "/tmp") + "/guard-XXXXXX";
    // mkstemp replaces the XXXXXX in place and opens the file. The child's standard error goes
    // here, so the parent can read it after the child has ended, however it ended.
    const int out = ::mkstemp(path.data());
    EXPECT_GE(out, 0);
    // Flushed before fork so that output buffered in the parent is not written a second time by
    // the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, STDERR_FILENO);
        // A child that cannot get its own namespace ends before `call`, so no call the guard might
        // let through is ever made on the real network.
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(kNoNamespace);
        // When the guard refuses, `call` never returns and `end` never runs. `end` only decides
        // how a child that was let through finishes.
        call();
        end();
        ::_exit(0);
    }
    ::close(out);
    Outcome outcome;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal leaves status at -1, which matches neither expectation.
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    // Read only after waitpid, when the child can write no more.
    std::ifstream in(path);
    outcome.errors.assign(std::istreambuf_iterator<char>(in), {});
    ::unlink(path.c_str());
    return outcome;
}

// An ordinary end that runs the exit handlers, giving status 0 when nothing was refused.
void normalExit()
{
    std::exit(0);
}

} // namespace

// A first run with an empty call probes for network namespaces. Each case then expects status 1
// and the guard's message. The name under localhost is refused because only the bare name
// "localhost" counts as loopback.
TEST(OffMachineGuard, RefusedCallsEndTheProgramWithFailureHoweverItWouldEnd)
{
    if (run([] {}, normalExit).status == kNoNamespace)
        GTEST_SKIP() << "no network namespace here: the refused calls are not made outside one";
    const struct {
        const char* what;
        std::function<void()> call;
        std::function<void()> end;
    } cases[] = {
        { "getaddrinfo",
            [] {
                addrinfo* result = nullptr;
                (void)::getaddrinfo(kOutsideName, "443", nullptr, &result);
            },
            normalExit },
        { "getaddrinfo_a",
            [] {
                gaicb request {};
                request.ar_name = kOutsideName;
                gaicb* list[] = { &request };
                (void)::getaddrinfo_a(GAI_WAIT, list, 1, nullptr);
            },
            normalExit },
        { "getaddrinfo of a name under localhost",
            [] {
                addrinfo* result = nullptr;
                (void)::getaddrinfo("guard-test.localhost", "443", nullptr, &result);
            },
            normalExit },
        { "gethostbyname", [] { (void)::gethostbyname(kOutsideName); }, normalExit },
        { "gethostbyname2", [] { (void)::gethostbyname2(kOutsideName, AF_INET6); }, normalExit },
        { "gethostbyname_r",
            [] {
                hostent host {};
                hostent* result = nullptr;
                char buffer[1024];
                int error = 0;
                (void)::gethostbyname_r(kOutsideName, &host, buffer, sizeof buffer, &result, &error);
            },
            normalExit },
        { "gethostbyaddr",
            [] {
                const sockaddr_in a = address(kOutsideAddress, 0);
                (void)::gethostbyaddr(&a.sin_addr, sizeof a.sin_addr, AF_INET);
            },
            normalExit },
        { "gethostbyaddr_r",
            [] {
                const sockaddr_in a = address(kOutsideAddress, 0);
                hostent host {};
                hostent* result = nullptr;
                char buffer[1024];
                int error = 0;
                (void)::gethostbyaddr_r(
                    &a.sin_addr, sizeof a.sin_addr, AF_INET, &host, buffer, sizeof buffer, &result, &error);
            },
            normalExit },
        { "getnameinfo", [] { (void)nameOf(kOutsideAddress, 0); }, normalExit },
        { "res_query",
            [] {
                // res_query may be a macro for __res_query in the resolver header. The guard
                // defines both names, so either is refused.
                unsigned char answer[512];
                (void)::res_query(kOutsideName, 1 /* class IN */, 1 /* type A */, answer, sizeof answer);
            },
            normalExit },
        { "res_search",
            [] {
                unsigned char answer[512];
                (void)::res_search(kOutsideName, 1, 1, answer, sizeof answer);
            },
            normalExit },
        { "connect", [] { connectTo(kOutsideAddress); }, normalExit },
        { "sendto (UDP)", [] { sendDatagramTo(kOutsideAddress); }, normalExit },
        { "connect (IPv6, 24-byte address)", [] { connectToV6(kOutsideV6Address, 24); }, normalExit },
        { "sendto (IPv6, 24-byte address)", [] { sendDatagramToV6(kOutsideV6Address, 24); }, normalExit },
        { "sendmsg (UDP)",
            [] {
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in a = address(kOutsideAddress, 53);
                char byte = 'x';
                iovec part { &byte, 1 };
                const msghdr m = messageTo(a, part);
                (void)::sendmsg(fd, &m, 0);
            },
            normalExit },
        { "sendmmsg (UDP)",
            [] {
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in a = address(kOutsideAddress, 53);
                char byte = 'x';
                iovec part { &byte, 1 };
                mmsghdr m {};
                m.msg_hdr = messageTo(a, part);
                (void)::sendmmsg(fd, &m, 1, 0);
            },
            normalExit },
        // Ends that skip the exit handlers.
        { "connect, then _Exit(0)", [] { connectTo(kOutsideAddress); }, [] { std::_Exit(0); } },
        { "connect, then quick_exit(0)", [] { connectTo(kOutsideAddress); }, [] { std::quick_exit(0); } },
        { "connect, then _exit(0)", [] { connectTo(kOutsideAddress); }, [] { ::_exit(0); } },
    };
    // Every case runs in its own child, so one refusal ending a process cannot hide the next case.
    for (const auto& c : cases) {
        const Outcome outcome = run(c.call, c.end);
        EXPECT_EQ(outcome.status, 1) << c.what << "\n" << outcome.errors;
        EXPECT_NE(outcome.errors.find("off-machine guard: refused"), std::string::npos) << c.what << "\n"
                                                                                        << outcome.errors;
    }
}

// Loopback names and addresses, and a digits-only getnameinfo, must end with status 0 and with
// nothing on standard error. The guard writes only when it refuses.
TEST(OffMachineGuard, LoopbackNamesAndAddressesPass)
{
    if (run([] {}, normalExit).status == kNoNamespace)
        GTEST_SKIP() << "no network namespace here";
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        { "getaddrinfo of localhost",
            [] {
                addrinfo* result = nullptr;
                // freeaddrinfo only on success: the result is not set when the lookup fails.
                if (::getaddrinfo("localhost", "443", nullptr, &result) == 0)
                    ::freeaddrinfo(result);
            } },
        { "gethostbyname of 127.0.0.1", [] { (void)::gethostbyname("127.0.0.1"); } },
        { "connect to 127.0.0.1", [] { connectTo("127.0.0.1"); } },
        { "sendto 127.0.0.1", [] { sendDatagramTo("127.0.0.1"); } },
        { "connect to ::1 (24-byte address)", [] { connectToV6("::1", 24); } },
        { "getnameinfo of 127.0.0.1", [] { (void)nameOf("127.0.0.1", 0); } },
        { "getnameinfo of the digits of an outside address",
            [] { (void)nameOf(kOutsideAddress, NI_NUMERICHOST | NI_NUMERICSERV); } },
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.call, normalExit);
        EXPECT_EQ(outcome.status, 0) << c.what << "\n" << outcome.errors;
        // An empty string shows the guard said nothing, not merely that the program ended with 0.
        EXPECT_EQ(outcome.errors, "") << c.what;
    }
}
