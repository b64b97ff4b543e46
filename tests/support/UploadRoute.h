#pragma once

#include <string>

// Where the telemetry client's uploads go in tests and in the demonstration: a service of our own on
// 127.0.0.1, reached through the client's endpoint configuration (Telemetry::setServiceEndpoints) under
// loopback names, with the test certificate authority trusted. Nothing here changes how the client works.
namespace uploadroute {

// The folder of the test certificates: ca.pem, and server, wronghost and untrusted key pairs.
std::string certificateDir();

// Sends every upload of the client to a server on 127.0.0.1:port (hosts under "localhost", which the
// transfer library resolves without asking a name server), trusting caFile; the proxy of the "dogfood" and
// "test" environments is looked for at proxyPort. Port 0: the service's own endpoints again.
void routeUploadsTo(int port, const std::string& caFile, int proxyPort);

// Starts, once per process, a telemetry service of its own on loopback (a separate process that answers
// 204 to every upload and ends with this process) and routes every upload there. Returns its port.
int routeUploadsToLoopback();

} // namespace uploadroute
