#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "UploadRoute.h"

namespace httplib {
class SSLServer;
}

namespace telemetrytest {

// A real HTTPS server on 127.0.0.1, scripted per request, recording what arrives.
class LoopbackServer {
public:
    enum class Certificate { Trusted, WrongHost, Untrusted };

    struct Reply {
        Reply(int status = 204, std::string location = {}, bool closeWithoutAnswer = false,
            std::chrono::milliseconds stall = std::chrono::milliseconds(0))
            : status(status)
            , location(std::move(location))
            , closeWithoutAnswer(closeWithoutAnswer)
            , stall(stall)
        {
        }
        int status;
        std::string location; // sent with a redirect
        bool closeWithoutAnswer;
        // Clock time to wait before answering or closing; negative: until the server stops.
        std::chrono::milliseconds stall;
    };

    struct Request {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> headers;
        std::string body;
        std::chrono::steady_clock::time_point arrived; // engine clock
        std::chrono::steady_clock::time_point finished;
    };

    // The key pairs come from `certificates` (the build's test certificates by default). When they cannot be
    // loaded the server does not listen: see listening().
    explicit LoopbackServer(
        Certificate certificate = Certificate::Trusted, const std::string& certificates = certificateDir());
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    bool listening() const { return m_port > 0; }
    // Replies for the next requests in arrival order; after them the fallback.
    void script(std::vector<Reply> replies);
    void setFallback(Reply reply);
    // Requests answered (or closed) so far.
    std::vector<Request> requests();
    // Requests that reached a handler, answered or not.
    size_t arrivals();
    // Waits up to `clockTime` for at least n recorded requests.
    bool waitForRequests(size_t n, std::chrono::nanoseconds clockTime);
    // Ends every stall, now and later: stalled requests get their answers.
    void releaseStalls();
    // Answers what is stalled, drops the connections and stops serving; the destructor does it too.
    void stop();
    // Sends every request of the library here, trusting the test authority; the proxy probe gets a refused port.
    // False, routing nothing, when the server does not listen.
    bool routeLibraryHere();

    static std::string certificateDir();
    static int refusedPort();

private:
    void closePeer(int remotePort); // negative: every connection

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::string m_certificates;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_released = false;
    std::deque<Reply> m_script;
    Reply m_fallback;
    std::vector<Request> m_requests;
    size_t m_arrivals = 0;
};

// A LoopbackServer answering every request with one reply, in a process of its own, for a test that leaves by
// exit() while requests still come: the exit handlers of the test's process cannot reach the server's threads
// (the server's library tears its tables down in handlers of its own). The server stops once every process
// holding this one's end of the link has gone.
class LoopbackServerProcess {
public:
    explicit LoopbackServerProcess(LoopbackServer::Reply reply);
    ~LoopbackServerProcess();
    LoopbackServerProcess(const LoopbackServerProcess&) = delete;
    LoopbackServerProcess& operator=(const LoopbackServerProcess&) = delete;

    // As LoopbackServer's.
    bool routeLibraryHere();
    bool waitForRequests(size_t n, std::chrono::nanoseconds clockTime);

private:
    pid_t m_pid = -1;
    int m_toServer = -1;
    int m_fromServer = -1;
    int m_port = 0;
};

// A bare socket on 127.0.0.1 where the client expects TLS: it answers in plain text, or closes every
// connection at once, unanswered.
class RawServer {
public:
    enum class Behaviour { PlainTextAnswer, CloseUnanswered };

    explicit RawServer(Behaviour behaviour);
    ~RawServer();
    int port() const { return m_port; }
    bool listening() const { return m_port > 0; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace telemetrytest
