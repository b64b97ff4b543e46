#pragma once

#include <chrono>
#include <string>
#include <vector>

// Keeps a test program on the machine. The program's name lookups and connections pass through here: a
// lookup of any name but a loopback one, or a connection to any address off the machine, is refused and
// recorded, and the program then ends with status 1 however its tests went. Linked into every test program
// that links the application or the telemetry client.
namespace offmachine {

// Lookups of `name` hang as with a name server that never answers, for `limit` (real time); then they fail
// as a lookup that timed out. Such a lookup is no attempt to leave the machine: it never leaves the process.
void holdLookupsOf(const std::string& name, std::chrono::seconds limit);
// Lookups of held names begun so far.
int heldLookups();

// What was refused so far, one text each.
std::vector<std::string> refused();

} // namespace offmachine
