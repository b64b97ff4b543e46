/*
 * Replaces the telemetry library's three C entry points with recorders. Each call appends its
 * arguments, or bumps a count, in one process-wide LibraryCalls object. Only when that object's
 * forward flag is set does the call go on to the next definition of the same symbol found by the
 * dynamic linker. Tests reset the object, drive the application and read the records back.
 */
#include "LibraryCalls.h"

#include "Telemetry.h"

#include <dlfcn.h>

namespace telemetryapptest {

LibraryCalls& libraryCalls()
{
    static LibraryCalls calls;
    return calls;
}

} // namespace telemetryapptest

namespace {

template <class F> F library(const char* name)
{
    // RTLD_NEXT starts the search after this object, so the call reaches the library rather than
    // coming back into these recorders.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string text(const char* s)
{
    // A null argument is recorded as an empty string, since a std::string cannot be built from a
    // null pointer.
    return s ? s : "";
}

} // namespace

// The program's own definitions come before the library's: every call of the application lands here.
extern "C" void TelemetryInit(const char* clientId, const char* hardwareId, const char* requestType, const char* json)
{
    auto& calls = telemetryapptest::libraryCalls();
    calls.inits.push_back({ text(clientId), text(hardwareId), text(requestType), text(json) });
    // The arguments are recorded before the throw, so a test still sees the call that failed.
    if (calls.initThrows)
        throw calls.initThrows;
    if (calls.forward)
        library<void (*)(const char*, const char*, const char*, const char*)>("TelemetryInit")(
            clientId, hardwareId, requestType, json);
}

extern "C" void TelemetrySend(const char* requestType, const char* json)
{
    auto& calls = telemetryapptest::libraryCalls();
    calls.sends.emplace_back(text(requestType), text(json));
    if (calls.forward)
        library<void (*)(const char*, const char*)>("TelemetrySend")(requestType, json);
}

extern "C" void TelemetryFlush(void)
{
    auto& calls = telemetryapptest::libraryCalls();
    ++calls.flushes;
    if (calls.forward)
        library<void (*)()>("TelemetryFlush")();
}
