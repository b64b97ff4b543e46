#pragma once

#include <chrono>
#include <string>

#include "TelemetryEvent.h"

namespace Telemetry {

// One HTTPS upload of a batch. The result is the HTTP status, 0 when no answer arrived (refused, TLS
// failure, time-out) and -1 when the request could not be made. Peer and host name are always verified.
// A request connects within 10 s and ends within 30 s of clock time, so a silent server cannot hold a
// pass (and the processor's lock) for ever.
std::string buildRequestBody(TelemetryEvent batch, const std::string& clientId, const std::string& hardwareId,
    const std::string& requestType, bool stream);
std::string getURL(std::string requestType, std::string environment, bool stream);
long sendPostRequest(std::string requestType, std::string body, std::string environment, bool stream);
// The same, abandoned (result 0, as for a time-out) when the clock reaches `deadline`.
long sendPostRequestUntil(std::string requestType, std::string body, std::string environment, bool stream,
    std::chrono::steady_clock::time_point deadline);
bool isProxyEnabled();

// Where a test program sends the library's requests. The library only refers to `loopbackRoute` weakly and
// never defines it: in the product it is absent and requests go to the service. A test program defines it;
// while it returns true, every request connects to 127.0.0.1:port instead of the service's host (the URL
// and the name checked in the certificate stay the service's), trusts the certificate authority in caFile,
// and the proxy probe asks proxyProbePort instead of the usual port.
struct LoopbackRoute {
    int port = 0;
    std::string caFile;
    int proxyProbePort = 0;
};
bool loopbackRoute(LoopbackRoute& route) __attribute__((weak));

} // namespace Telemetry
