/*
 * Points the telemetry client's uploads either at a loopback service or back at its default
 * endpoints. routeUploadsToLoopback starts the lean server once per process through a shell pipe
 * and reads the port it prints first. It then passes that port and the test authority file to
 * routeUploadsTo, which installs the endpoints.
 */
#include "UploadRoute.h"

#include <cstdio>
#include <cstdlib>

#include "UploadRequest.h"

namespace uploadroute {

std::string certificateDir()
{
    return QUENLOW_TEST_CERTIFICATES;
}

void routeUploadsTo(int port, const std::string& caFile, int proxyPort)
{
    Telemetry::ServiceEndpoints endpoints;
    // A port of zero or less installs a default-constructed ServiceEndpoints, which sends uploads
    // to the service's own hosts again.
    if (port > 0) {
        endpoints.streamHost = "stream.localhost";
        endpoints.collectHost = "collect.localhost";
        endpoints.nonProductionDomain = ".localhost";
        endpoints.port = port;
        endpoints.certificateAuthorities = caFile;
        endpoints.proxyPort = proxyPort;
    }
    Telemetry::setServiceEndpoints(std::move(endpoints));
}

int routeUploadsToLoopback()
{
    // The function-local static runs the lambda only once, so later calls reuse the same server
    // and port.
    static const int port = [] {
        const std::string command = "exec " QUENLOW_LEAN_SERVER " " + certificateDir();
        // Kept open: the server lives as long as this process (and ends with the thread that started it).
        FILE* out = ::popen(command.c_str(), "r");
        int p = 0;
        // The server must print its port as the first integer. Without one the process aborts
        // rather than letting uploads go elsewhere.
        if (!out || std::fscanf(out, "%d", &p) != 1) {
            std::fprintf(stderr, "upload route: the loopback telemetry service did not start\n");
            std::abort();
        }
        return p;
    }();
    Telemetry::ServiceEndpoints defaults;
    // The proxy port comes from a default ServiceEndpoints, so only the hosts, port and authority
    // differ from the defaults.
    routeUploadsTo(port, certificateDir() + "/ca.pem", defaults.proxyPort);
    return port;
}

} // namespace uploadroute
