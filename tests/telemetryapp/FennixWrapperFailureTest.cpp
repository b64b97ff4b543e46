#include "Clock.h"
#include "host/Applications.h"
#include "host/MachineFacts.h"
#include "LibraryCalls.h"
#include "LoopbackServer.h"
#include "OffMachineGuard.h"
#include "TelemetryManager.h"
#include "TelemetryTestSupport.h"
#include "TelemetryViewEvent.h"
#include "UploadRequest.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

// Each case needs a process in which the library has not been set up yet: this program runs nothing else.

using namespace Talvo::Telemetry;
using telemetryapptest::count;
using telemetryapptest::libraryCalls;

namespace {

// The application's exit flush after one usage event: how long it took (clock time).
std::chrono::nanoseconds exitFlushOfOneEvent()
{
    TelemetryManager manager;
    manager.setClientID("CID");
    EXPECT_TRUE(manager.sendEvent(std::make_shared<TelemetryViewEvent>()));
    const auto start = Talvo::Clock::steadyNow();
    TelemetryManager::flushEvents();
    return Talvo::Clock::steadyNow() - start;
}

} // namespace

TEST(FennixWrapperFailures, LibraryExceptionsStopAtTheWrapper)
{
    // The library refuses its set-up: one line, and the exit flush returns at once without making a store.
    const std::string cwd = telemetrytest::freshDir("cwd");
    telemetrytest::runIsolated([&] {
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        libraryCalls() = {};
        libraryCalls().initThrows = "Client Id is empty";
        testing::internal::CaptureStderr();
        TelemetryManager manager;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "FennixWrapper | TelemetryInit | Client Id is empty\n");
        const auto start = Talvo::Clock::steadyNow();
        TelemetryManager::flushEvents();
        EXPECT_LT(Talvo::Clock::steadyNow() - start, std::chrono::milliseconds(100));
        EXPECT_EQ(libraryCalls().flushes, 0);
        EXPECT_FALSE(std::filesystem::exists(cwd + "/Telemetry"));
    });
    // The real library, with a file where its store folder goes.
    const std::string support = telemetrytest::freshDir("support-blocked");
    std::ofstream(support + "/Dravik") << "not a folder";
    telemetrytest::runIsolated([&] {
        libraryCalls() = {};
        libraryCalls().forward = true;
        uploadroute::routeUploadsTo(telemetrytest::LoopbackServer::refusedPort(), "",
            telemetrytest::LoopbackServer::refusedPort()); // nothing leaves the machine
        platform::host::setApplicationSupportFolder(support);
        testing::internal::CaptureStderr();
        const auto took = exitFlushOfOneEvent();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_EQ(count(err, "FennixWrapper | "), 1u) << err;
        EXPECT_EQ(count(err, "FennixWrapper | getDatabaseFilePath | Error occured in creating database directory."), 1u)
            << err;
        std::fflush(stdout);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0); // the library's threads go with the process
    });
}

TEST(FennixWrapperFailures, ExitFlushWithASilentNameServerLastsAboutTenSeconds)
{
    const std::string support = telemetrytest::freshDir("support-silent");
    telemetrytest::runIsolated([&] {
        // Lookups of the service's name never answer (for 10 s real time, 100 s on this clock).
        offmachine::holdLookupsOf("stream.unanswered.test", std::chrono::seconds(10));
        Telemetry::ServiceEndpoints endpoints;
        endpoints.streamHost = "stream.unanswered.test";
        Telemetry::setServiceEndpoints(endpoints);
        libraryCalls() = {};
        libraryCalls().forward = true;
        platform::host::setApplicationSupportFolder(support);
        Talvo::ScopedClockFactor fast(10.0);
        const auto took = exitFlushOfOneEvent();
        EXPECT_GE(offmachine::heldLookups(), 1);
        EXPECT_GE(took, std::chrono::milliseconds(9500)) << "the row never left";
        // Far below the held lookup: a busy machine stretches the flush's second of real time many times.
        EXPECT_LT(took, std::chrono::seconds(60)) << "the flush waited for the lookup";
    });
}
