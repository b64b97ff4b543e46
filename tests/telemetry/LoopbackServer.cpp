#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "Clock.h"
#include "UploadRoute.h"

namespace telemetrytest {

namespace {

// Returns the IPv4 port of the socket's own end, or of its peer when `peer` is set. It returns -1
// when the call fails or the family is not AF_INET, which is how closePeer passes over descriptors
// that are not connected sockets.
int localPort(int fd, bool peer)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0 || address.sin_family != AF_INET)
        return -1;
    return ntohs(address.sin_port);
}

} // namespace

std::string LoopbackServer::certificateDir()
{
    return uploadroute::certificateDir();
}

int LoopbackServer::refusedPort()
{
    // The zeroed address has port 0, so bind lets the kernel choose a free loopback port, which is
    // then read back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int port = localPort(fd, false);
    ::close(fd); // bound but never listening, and now closed: connections are refused
    return port;
}

LoopbackServer::LoopbackServer(Certificate certificate, const std::string& certificates)
    : m_certificates(certificates)
{
    // A closed connection must not end the test process when the server still writes to it.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string& dir = m_certificates;
    const char* name = certificate == Certificate::Trusted ? "server"
        : certificate == Certificate::WrongHost            ? "wronghost"
                                                           : "untrusted";
    // The certificate choice selects the file stem: for example, WrongHost loads
    // <dir>/wronghost.pem and <dir>/wronghost.key.
    m_server = std::make_unique<httplib::SSLServer>(
        (dir + "/" + name + ".pem").c_str(), (dir + "/" + name + ".key").c_str());
    m_server->set_tcp_nodelay(true);
    // A high per-connection request limit, so a kept-alive connection is not closed by the server
    // between the library's uploads.
    m_server->set_keep_alive_max_count(1000000);
    // The request is stored only after it is answered or closed. So requests() lists finished
    // requests, while arrivals() also counts those still stalled.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Request recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        recorded.headers.insert(req.headers.begin(), req.headers.end());
        recorded.body = req.body;
        recorded.arrived = Talvo::Clock::steadyNow();
        Reply reply;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_arrivals;
            if (!m_script.empty()) {
                reply = m_script.front();
                m_script.pop_front();
            } else {
                reply = m_fallback;
            }
            // A stall of zero answers at once. A negative stall waits a year of clock time, in
            // effect until stop() or releaseStalls() sets its flag.
            if (reply.stall.count() != 0) {
                const auto limit = reply.stall.count() < 0 ? std::chrono::hours(24 * 365) : reply.stall;
                Talvo::Clock::waitFor(m_changed, lock, limit, [this] { return m_stopping || m_released; });
            }
        }
        if (reply.closeWithoutAnswer) {
            // The client's port from the request is how closePeer finds this connection's socket
            // among the process's descriptors.
            closePeer(req.remote_port);
        } else {
            res.status = reply.status;
            if (!reply.location.empty())
                res.set_header("Location", reply.location);
        }
        // Tests compare the next request's arrival against this time to check that uploads did not
        // overlap.
        recorded.finished = Talvo::Clock::steadyNow();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(std::move(recorded));
        }
        m_changed.notify_all();
    };
    m_server->Put(".*", handler);
    m_server->Post(".*", handler);
    m_server->Get(".*", handler);
    // Without its key pair (a folder missing, a key its user cannot read) the server cannot bind.
    m_port = m_server->is_valid() ? m_server->bind_to_any_port("127.0.0.1") : -1;
    if (m_port <= 0) {
        m_port = 0;
        return;
    }
    // Listens on its own thread; the loop below holds the constructor until the server runs, so a
    // request sent right after construction is accepted.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        Talvo::Clock::sleepFor(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set and waiters notified before the threads are joined, so a stalled handler
        // ends its wait and can return.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (!listening())
        return;
    // Kept-alive connections would hold the server's threads until their idle time-out.
    closePeer(-1);
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::closePeer(int remotePort)
{
    // The server library offers no way to drop a connection from a handler: find its socket and shut it
    // (every accepted connection when remotePort is negative).
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    // A descriptor matches when its own port is m_port and its peer port is the one given. With a
    // negative port, any peer port above 0 matches; the listening socket has no peer and yields
    // -1, so it is left open.
    while (dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && localPort(fd, false) == m_port
            && (remotePort < 0 ? localPort(fd, true) > 0 : localPort(fd, true) == remotePort))
            ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(fds);
}

void LoopbackServer::script(std::vector<Reply> replies)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any replies still queued rather than adding to them.
    m_script.assign(replies.begin(), replies.end());
}

void LoopbackServer::setFallback(Reply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fallback = reply;
}

std::vector<LoopbackServer::Request> LoopbackServer::requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t LoopbackServer::arrivals()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

bool LoopbackServer::waitForRequests(size_t n, std::chrono::nanoseconds clockTime)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts recorded requests, not arrivals: a stalled request does not satisfy the wait until it
    // is answered.
    return Talvo::Clock::waitFor(m_changed, lock, clockTime, [&] { return m_requests.size() >= n; });
}

void LoopbackServer::releaseStalls()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is never cleared, so stalls of later requests do not wait either.
        m_released = true;
    }
    m_changed.notify_all();
}

bool LoopbackServer::routeLibraryHere()
{
    // Port 0 would mean the service's own endpoints.
    if (!listening())
        return false;
    uploadroute::routeUploadsTo(m_port, m_certificates + "/ca.pem", refusedPort());
    return true;
}

namespace {

// Moves all `size` bytes through `transfer` (read or write), again where a signal cut a call short; false
// at the end of the stream or an error.
template <class Byte, class Transfer> bool transferAll(int fd, Byte* at, size_t size, Transfer transfer)
{
    // For example, a write of 8 bytes that returns 3 goes on from byte 3 with 5 left. A return of
    // 0 ends the loop with false.
    while (size > 0) {
        const ssize_t n = transfer(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size)
{
    return transferAll(fd, static_cast<char*>(data), size, ::read);
}

bool writeAll(int fd, const void* data, size_t size)
{
    return transferAll(fd, static_cast<const char*>(data), size, ::write);
}

// The fixed-size message the parent writes to the child; the child answers with one byte, 1 or 0.
struct WaitRequest {
    uint64_t count;
    int64_t clockNanoseconds;
};

} // namespace

LoopbackServerProcess::LoopbackServerProcess(LoopbackServer::Reply reply)
{
    int toServer[2];
    int fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromServer, O_CLOEXEC) != 0) {
        ::close(toServer[0]);
        ::close(toServer[1]);
        return;
    }
    // Buffered output is flushed before fork so the child does not write it a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(toServer[1]);
        ::close(fromServer[0]);
        {
            LoopbackServer server;
            server.setFallback(reply);
            const int port = server.port();
            if (writeAll(fromServer[1], &port, sizeof port)) {
                WaitRequest wait {};
                // The loop ends when the parent closes its write end, at which point read returns
                // 0. The server is then destroyed, and _exit skips the exit handlers inherited
                // from the test process.
                while (readAll(toServer[0], &wait, sizeof wait)) {
                    const char done
                        = server.waitForRequests(wait.count, std::chrono::nanoseconds(wait.clockNanoseconds)) ? 1 : 0;
                    if (!writeAll(fromServer[1], &done, 1))
                        break;
                }
            }
        }
        // The test's process has gone (or let go): no handler of the test program runs here.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    m_toServer = toServer[1];
    m_fromServer = fromServer[0];
    // When fork fails or the child writes no port, the port stays 0 and routeLibraryHere returns
    // false.
    if (m_pid < 0 || !readAll(m_fromServer, &m_port, sizeof m_port))
        m_port = 0;
}

LoopbackServerProcess::~LoopbackServerProcess()
{
    // The pipe must be closed before waitpid: the child leaves only once its read sees end of
    // stream.
    if (m_toServer >= 0)
        ::close(m_toServer);
    if (m_fromServer >= 0)
        ::close(m_fromServer);
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
}

bool LoopbackServerProcess::routeLibraryHere()
{
    if (m_port <= 0)
        return false;
    uploadroute::routeUploadsTo(m_port, LoopbackServer::certificateDir() + "/ca.pem", LoopbackServer::refusedPort());
    return true;
}

bool LoopbackServerProcess::waitForRequests(size_t n, std::chrono::nanoseconds clockTime)
{
    const WaitRequest wait { n, clockTime.count() };
    char done = 0;
    // Blocks until the child has waited up to clockTime and answered; a dead child makes the write
    // or read fail.
    return writeAll(m_toServer, &wait, sizeof wait) && readAll(m_fromServer, &done, 1) && done != 0;
}

RawServer::RawServer(Behaviour behaviour)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 16);
    m_port = localPort(m_listen, false);
    // Accepts until accept fails. Each connection is handled alone, in turn, on this one thread.
    m_thread = std::thread([this, behaviour] {
        for (;;) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return; // the listening socket was shut down
            if (behaviour == Behaviour::CloseUnanswered) {
                ::close(client);
                continue;
            }
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            (void)::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    });
}

RawServer::~RawServer()
{
    ::shutdown(m_listen, SHUT_RDWR);
    // The shutdown above makes the blocked accept fail, so the thread returns and the join ends.
    // The socket is closed only afterwards, while nothing still uses it.
    m_thread.join();
    ::close(m_listen);
}

} // namespace telemetrytest
