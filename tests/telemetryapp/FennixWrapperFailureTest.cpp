#include "Clock.h"
#include "host/Applications.h"
#include "host/MachineFacts.h"
#include "LibraryCalls.h"
#include "LoopbackServer.h"
#include "OffMachineGuard.h"
#include "TelemetryManager.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"
#include "TelemetryViewEvent.h"
#include "UploadRequest.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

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

// Runs one statement on the store beside the library's own connection; the rows it reads, as texts.
std::vector<std::string> onStore(const std::string& path, const std::string& statement)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* run = nullptr;
        if (sqlite3_prepare_v2(db, statement.c_str(), -1, &run, nullptr) == SQLITE_OK)
            while (sqlite3_step(run) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(run, 0)));
        sqlite3_finalize(run);
    }
    sqlite3_close(db);
    return rows;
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
        // Only the flush's own sleeps move the stepped clock: one that returns at once sleeps not at all,
        // however long a loaded machine takes to run it.
        Talvo::ScopedSteppedClock stepped;
        const auto start = Talvo::Clock::steadyNow();
        TelemetryManager::flushEvents();
        EXPECT_EQ(Talvo::Clock::steadyNow() - start, Talvo::Clock::Duration::zero());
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

TEST(FennixWrapperFailures, EditedStreamRowsNeitherSendOthersTwiceNorHoldEveryExit)
{
    // A row of an edited or damaged store, as SQL texts of the stream table's columns, and the requests the
    // cleanup makes for it once the passes have set it aside.
    const struct {
        const char* what;
        const char* row;
        size_t tries;
    } cases[] = {
        { "a NUL byte in the request type", "'Pellor' || char(0) || 'x', '{\"n\":1}', 'not_processed'", 0 },
        { "a status with a trailing space", "'Pellor', '{\"n\":1}', 'not_processed '", 1 },
    };
    for (const auto& c : cases) {
        const std::string support = telemetrytest::freshDir("support-edited");
        telemetrytest::runIsolated([&] {
            libraryCalls() = {};
            libraryCalls().forward = true;
            telemetrytest::LoopbackServer server;
            server.routeLibraryHere();
            platform::host::setApplicationSupportFolder(support);
            const std::string store = support + "/Dravik/Telemetry/Pellor.db";
            {
                // From the start, so that the cleanup's first run, ten minutes into the run, comes after 24 s; a
                // request's connect time-out still leaves the loopback handshake 400 ms.
                Talvo::ScopedClockFactor fast(25.0);
                TelemetryManager manager;
                manager.setClientID("CID");
                onStore(store,
                    std::string("INSERT INTO KinesisTelemetryEvent (request_type, payload, status) VALUES (") + c.row
                        + ")");
                EXPECT_TRUE(manager.sendEvent(std::make_shared<TelemetryViewEvent>()));
                // The passes, one a second, send the view and set the row aside; the cleanup gives it its one
                // try and removes it.
                const auto deadline = Talvo::Clock::steadyNow() + std::chrono::minutes(30);
                while (onStore(store, "SELECT COUNT(*) FROM KinesisTelemetryEvent") != std::vector<std::string> { "0" }
                    && Talvo::Clock::steadyNow() < deadline)
                    Talvo::Clock::sleepFor(std::chrono::seconds(1));
                EXPECT_LT(Talvo::Clock::steadyNow(), deadline) << c.what << ": the stream table stayed";
            }
            size_t views = 0;
            size_t tries = 0;
            for (const auto& request : server.requests()) {
                const Json::Value body = Telemetry::parseJson(request.body);
                for (const Json::Value& event : body["payload"])
                    ++(event.isMember("n") ? tries : views);
            }
            EXPECT_EQ(views, 1u) << c.what;
            EXPECT_EQ(tries, c.tries) << c.what;
            // The exit finds the stream table empty.
            const auto start = Talvo::Clock::steadyNow();
            TelemetryManager::flushEvents();
            EXPECT_LT(Talvo::Clock::steadyNow() - start, std::chrono::seconds(5)) << c.what;
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0); // the library's threads go with the process
        });
    }
}
