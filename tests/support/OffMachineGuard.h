#pragma once

#include <chrono>
#include <string>

// Keeps a test program on the machine. The program's name lookups (getaddrinfo, getaddrinfo_a and the
// gethostbyname family), reverse lookups (gethostbyaddr, gethostbyaddr_r, getnameinfo), name-server queries (the res_
// family), connections and addressed sends (sendto, sendmsg, sendmmsg) pass through here: a lookup of any name but a
// loopback one, a reverse lookup of any address but a loopback one, any name-server query, and a connection or send to
// any address off the machine is refused, and the program ends there with status 1, whatever it was doing and however
// it would have ended. Linked into every test program that links the application or the telemetry client.
namespace offmachine {

// Lookups of `name` hang as with a name server that never answers, for `limit` (real time); then they fail
// as a lookup that timed out. Such a lookup is no attempt to leave the machine: it never leaves the process.
void holdLookupsOf(const std::string& name, std::chrono::seconds limit);
// Lookups of held names begun so far.
int heldLookups();

} // namespace offmachine
