// The benchmarks' telemetry service: HTTPS on 127.0.0.1, 204 for every request, nothing recorded, in a
// process of its own so that its cost is not charged to the client. Prints its port, then serves until its
// parent ends.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>

#include <httplib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <certificate folder>\n", argv[0]);
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string dir = argv[1];
    httplib::SSLServer server((dir + "/server.pem").c_str(), (dir + "/server.key").c_str());
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    const auto answer = [](const httplib::Request&, httplib::Response& res) { res.status = 204; };
    server.Put(".*", answer);
    server.Post(".*", answer);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
