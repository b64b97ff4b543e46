#pragma once

#include <chrono>
#include <string>

#include "TelemetryEvent.h"

namespace Telemetry {

// Sets the transfer library up once per process, and with it the TLS library, which registers the exit
// handler that frees its state at its first set-up, whoever asks for it.
void initTransfers();

// One HTTPS upload of a batch. The result is the HTTP status, 0 when no answer arrived (refused, TLS
// failure, time-out) and -1 when the request could not be made. Peer and host name are always verified.
// A request connects (its name lookup included) within 10 s and ends within 30 s of clock time, so a silent
// server or name server cannot hold a pass (and the processor's lock) for ever.
std::string buildRequestBody(TelemetryEvent batch, const std::string& clientId, const std::string& hardwareId,
    const std::string& requestType, bool stream);
std::string getURL(std::string requestType, std::string environment, bool stream);
// Whether a request type stays exactly one segment of a stream upload's address as it is: not empty, not "." or
// "..", and only the characters a path segment takes without escapes (letters, digits and -._~!$&'()*+,;=:@), and
// short enough that the transfer library takes the address (7,999,000 characters at most). A stream request with
// any other type is not made (result -1), nor is a request whose address the transfer library refuses.
bool isAddressSegment(const std::string& requestType);
long sendPostRequest(std::string requestType, std::string body, std::string environment, bool stream);
// The same, abandoned (result 0, as for a time-out) when the clock reaches `deadline`.
long sendPostRequestUntil(std::string requestType, std::string body, std::string environment, bool stream,
    std::chrono::steady_clock::time_point deadline);
bool isProxyEnabled();

// Where the telemetry service is: the hosts of its two services in production, the parts that name a
// non-production environment's host (prefix, environment, domain), the port (0: the scheme's own), the
// certificate authorities trusted for it (empty: the system's) and the loopback port of the proxy of the
// "dogfood" and "test" environments. Process-wide; the defaults are the service's own.
struct ServiceEndpoints {
    std::string streamHost = "stream.telemetry.mirrane.com";
    std::string collectHost = "collect.telemetry.mirrane.com";
    std::string streamHostPrefix = "stream-";
    std::string collectHostPrefix = "collect-";
    std::string nonProductionDomain = ".nonprod.telemetry.mirrane.com";
    int port = 0;
    std::string certificateAuthorities;
    int proxyPort = 5465;
};
void setServiceEndpoints(ServiceEndpoints endpoints);
ServiceEndpoints serviceEndpoints();

} // namespace Telemetry
