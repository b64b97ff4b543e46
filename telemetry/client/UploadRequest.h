#pragma once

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
bool isProxyEnabled();

// For tests only: every request connects to 127.0.0.1:port instead of the service's host (the URL and
// the name checked in the certificate stay the service's), trusts the certificate authority in caFile, and
// the proxy probe asks proxyProbePort instead of the usual port.
void useLoopbackForTesting(int port, const std::string& caFile, int proxyProbePort);

} // namespace Telemetry
