#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include "AsCapableProcessor.h"
#include "AsReceivedProcessor.h"
#include "Clock.h"
#include "DBUtils.h"
#include "LoopbackServer.h"
#include "OffMachineGuard.h"
#include "Telemetry.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"

using namespace Telemetry;
using telemetrytest::LoopbackServer;
using telemetrytest::runIsolated;
using telemetrytest::withoutTimestamps;

namespace {

const std::string kPrefix = "com.mirrane.telemetry.client.";
using Settings = std::vector<std::pair<std::string, Json::Value>>;

// The library set up as the application does, talking to the loopback server; no scheduled pass or
// cleanup run comes unless a test asks for one.
void initLibrary(const std::string& dir, const Settings& extra = {})
{
    Json::Value config(Json::objectValue);
    config[kPrefix + "database.directory.path"] = dir;
    config[kPrefix + "environment"] = "prod";
    config[kPrefix + "kinesis"] = true;
    config[kPrefix + "periodic.interval.milliseconds"] = 3600000;
    config[kPrefix + "retry.failed.interval"] = 3600000;
    for (const auto& [key, value] : extra)
        config[kPrefix + key] = value;
    TelemetryInit("cid", "hid", "Pellor", jsonToString(config).c_str());
}

std::string events(int from, int to)
{
    std::string text = "[";
    for (int i = from; i < to; ++i)
        text += std::string(i > from ? "," : "") + "{\"n\":" + std::to_string(i) + "}";
    return text + "]";
}

// Rows left by an earlier run of the program.
void storeBefore(const std::string& dir, int streamRows,
    const std::vector<std::pair<std::string, std::string>>& dataRows, bool failed = false)
{
    setDatabaseDirectoryPath(dir);
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(getDatabaseFilePath("Pellor")));
    setUsingKinesis(true);
    if (streamRows > 0)
        store.insert("Pellor", events(0, streamRows), "");
    setUsingKinesis(false);
    for (const auto& [payload, headers] : dataRows)
        store.insert("Pellor", payload, headers);
    if (failed) {
        store.Query("UPDATE KinesisTelemetryEvent SET status = 'failed'");
        store.Query("UPDATE TelemetryEvent SET status = 'failed'");
    }
}

struct Rows {
    size_t waiting = 0;
    size_t failed = 0;
};

Rows rowsIn(const std::string& dir, bool stream)
{
    setDatabaseDirectoryPath(dir);
    TelemetryClientDatabase store;
    EXPECT_TRUE(store.Open(getDatabaseFilePath("Pellor")));
    return { store.fetch("not_processed", 1000000, stream).size(), store.fetch("failed", 1000000, stream).size() };
}

std::vector<int> markers(const LoopbackServer::Request& request)
{
    std::vector<int> out;
    const Json::Value body = parseJson(request.body);
    for (const Json::Value& e : body["payload"])
        out.push_back(e["n"].asInt());
    return out;
}

// The events of all the requests, in ascending order.
std::vector<int> allMarkers(const std::vector<LoopbackServer::Request>& requests)
{
    std::vector<int> out;
    for (const auto& request : requests)
        for (int n : markers(request))
            out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

// Starts the library on `dir` with its cleanup running at once; once no failed row is left and `requests`
// have come, the events that the cleanup sent.
std::vector<int> eventsTriedByTheCleanup(const std::string& dir, size_t requests)
{
    LoopbackServer server;
    server.routeLibraryHere();
    initLibrary(dir, { { "retry.failed.interval", 1 } });
    EXPECT_TRUE(telemetrytest::waitUntil(
        [&] { return rowsIn(dir, false).failed + rowsIn(dir, true).failed == 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(server.waitForRequests(requests, std::chrono::seconds(10)));
    return allMarkers(server.requests());
}

size_t occurrences(const std::string& log, const std::string& text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i < to; ++i)
        out.push_back(i);
    return out;
}

// Rows written into the store by hand, as SQL value lists of the table's columns after the id.
void storeByHand(
    const std::string& dir, const std::vector<std::string>& dataRows, const std::vector<std::string>& streamRows)
{
    storeBefore(dir, 0, {});
    SQLite::Database raw(getDatabaseFilePath("Pellor"), SQLite::OPEN_READWRITE);
    for (const std::string& values : dataRows)
        raw.exec(
            "INSERT INTO TelemetryEvent (request_type, payload, status, optional_headers) VALUES (" + values + ")");
    for (const std::string& values : streamRows)
        raw.exec("INSERT INTO KinesisTelemetryEvent (request_type, payload, status) VALUES (" + values + ")");
}

// Every row of both tables, whatever its columns hold.
int rowsLeft(const std::string& dir)
{
    setDatabaseDirectoryPath(dir);
    SQLite::Database raw(getDatabaseFilePath("Pellor"), SQLite::OPEN_READONLY);
    return raw.execAndGet("SELECT (SELECT COUNT(*) FROM TelemetryEvent) + (SELECT COUNT(*) FROM KinesisTelemetryEvent)")
        .getInt();
}

// Starts the library on `dir`, uploading to `server`; what the start logged.
std::string startLogged(LoopbackServer& server, const std::string& dir)
{
    server.routeLibraryHere();
    testing::internal::CaptureStderr();
    initLibrary(dir);
    return testing::internal::GetCapturedStderr();
}

// No row waits, and each table holds as many rows set aside for the cleanup as given.
void expectSetAside(const std::string& dir, size_t dataRows, size_t streamRows, const std::string& what = "")
{
    const auto data = rowsIn(dir, false);
    const auto stream = rowsIn(dir, true);
    EXPECT_EQ(data.waiting, 0u) << what;
    EXPECT_EQ(data.failed, dataRows) << what;
    EXPECT_EQ(stream.waiting, 0u) << what;
    EXPECT_EQ(stream.failed, streamRows) << what;
}

void expectNoOverlap(const std::vector<LoopbackServer::Request>& requests)
{
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].arrived, requests[i - 1].finished) << "request " << i << " overlapped the one before";
}

} // namespace

TEST(TelemetryProcessors, StartUpUploadsEarlierRowsBeforeInitReturns)
{
    const std::string dir = telemetrytest::freshDir("startup");
    runIsolated([&] {
        storeBefore(dir, 250, { { "[{\"a\":1},{\"b\":2}]", "{\"h\":\"v\"}" }, { "[{\"c\":3}]", "{\"h\":\"w\"}" } });
        LoopbackServer server;
        server.routeLibraryHere();
        const uint64_t before = MillisecondsNow();
        initLibrary(dir, { { "batched.event.size", 100 } });
        const uint64_t after = MillisecondsNow();

        // Everything was sent and answered while the first set-up ran: no waiting here.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 5u);
        // The data-collection table goes first, one request per distinct optional-header text.
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/datacollection/rest/v1/noauth/structured");
        EXPECT_EQ(withoutTimestamps(requests[0].body, before, after),
            "{\"header\":{\"client_id\":\"cid\",\"h\":\"v\",\"hardware_id\":\"hid\",\"request_ts\":TS,"
            "\"request_type\":\"Pellor\"},\"payload\":[{\"a\":1},{\"b\":2}]}");
        EXPECT_EQ(withoutTimestamps(requests[1].body, before, after),
            "{\"header\":{\"client_id\":\"cid\",\"h\":\"w\",\"hardware_id\":\"hid\",\"request_ts\":TS,"
            "\"request_type\":\"Pellor\"},\"payload\":[{\"c\":3}]}");
        // Then the stream table in batches of 100, 100 and 50, in row order.
        const std::vector<int> expected[] = { range(0, 100), range(100, 200), range(200, 250) };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(requests[2 + i].method, "PUT");
            EXPECT_EQ(requests[2 + i].path, "/rest/v1/pellor/records");
            EXPECT_EQ(markers(requests[2 + i]), expected[i]) << "batch " << i;
        }
        EXPECT_EQ(parseJson(requests[2].body)["payload"][0].getMemberNames(),
            (std::vector<std::string> { "client_id", "hardware_id", "n", "request_ts" }));
        expectNoOverlap(requests);
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, false).waiting, 0u);
    });
}

TEST(TelemetryProcessors, AnswerDecidesWhatHappensToTheRows)
{
    enum Effect { Deleted, Failed, Counted, Kept };
    const struct {
        const char* what;
        LoopbackServer::Reply reply;
        Effect effect;
    } cases[] = {
        { "200", { 200 }, Deleted },
        { "204", { 204 }, Deleted },
        { "400", { 400 }, Failed },
        { "404", { 404 }, Failed },
        { "500", { 500 }, Failed },
        { "503", { 503 }, Counted },
        { "504", { 504 }, Counted },
        { "302", { 302, "https://stream.telemetry.mirrane.com/elsewhere" }, Kept },
        { "502", { 502 }, Kept },
        { "201", { 201 }, Kept },
        { "no answer", { 204, "", true }, Kept },
    };
    for (const auto& c : cases) {
        const std::string dir = telemetrytest::freshDir("status");
        runIsolated([&] {
            storeBefore(dir, 3, {});
            LoopbackServer server;
            server.routeLibraryHere();
            server.script({ c.reply });
            initLibrary(dir);
            ASSERT_EQ(server.requests().size(), 1u) << c.what;
            const Rows rows = rowsIn(dir, true);
            EXPECT_EQ(rows.waiting, (c.effect == Counted || c.effect == Kept) ? 3u : 0u) << c.what;
            EXPECT_EQ(rows.failed, c.effect == Failed ? 3u : 0u) << c.what;
            for (int id = 1; id <= 3; ++id)
                EXPECT_EQ(DBUtils::retryCount(id, true), c.effect == Counted ? 1 : 0) << c.what;

            // The next flush: waiting rows go again, "failed" ones do not.
            TelemetryFlush();
            EXPECT_EQ(server.requests().size(), (c.effect == Counted || c.effect == Kept) ? 2u : 1u) << c.what;
            EXPECT_EQ(DBUtils::retryCount(1, true), 0) << c.what;
        });
    }
}

TEST(TelemetryProcessors, AnswersHandledTogetherKeepEachBatchsEffect)
{
    const std::string dir = telemetrytest::freshDir("mixed");
    runIsolated([&] {
        storeBefore(dir, 12, {});
        LoopbackServer server;
        server.routeLibraryHere();
        server.script({ { 204 }, { 404 }, { 204 }, { 503 }, { 502 }, { 204 } });
        // Another connection holds the write lock until every answer has come: the first delete waits for it,
        // and the five answers after it are then handled together.
        SQLite::Database holder(getDatabaseFilePath("Pellor"), SQLite::OPEN_READWRITE);
        holder.exec("BEGIN IMMEDIATE");
        std::thread releaser([&] {
            telemetrytest::waitUntil([&] { return server.requests().size() == 6; }, std::chrono::seconds(5));
            holder.exec("ROLLBACK");
        });
        initLibrary(dir, { { "batched.event.size", 2 } });
        releaser.join();
        ASSERT_EQ(server.requests().size(), 6u);
        const Rows rows = rowsIn(dir, true);
        EXPECT_EQ(rows.waiting, 4u) << "the 503 and the 502 batches";
        EXPECT_EQ(rows.failed, 2u) << "the 404 batch";
        for (int id = 1; id <= 12; ++id)
            EXPECT_EQ(DBUtils::retryCount(id, true), (id == 7 || id == 8) ? 1 : 0) << "row " << id;

        TelemetryFlush();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 8u);
        EXPECT_EQ(markers(requests[6]), range(6, 8));
        EXPECT_EQ(markers(requests[7]), range(8, 10));
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
    });
}

TEST(TelemetryProcessors, SentEventsArriveExactlyInEachMode)
{
    const struct {
        bool stream;
        const char* method;
        const char* body;
    } modes[] = {
        { true, "PUT",
            "{\"payload\":[{\"client_id\":\"cid\",\"e\":1,\"hardware_id\":\"hid\",\"request_ts\":TS},"
            "{\"client_id\":\"cid\",\"e\":2,\"hardware_id\":\"hid\",\"request_ts\":TS}]}" },
        { false, "POST",
            "{\"header\":{\"app\":\"1.4\",\"client_id\":\"cid\",\"hardware_id\":\"hid\",\"request_ts\":TS,"
            "\"request_type\":\"Pellor\"},\"payload\":[{\"e\":1},{\"e\":2}]}" },
    };
    for (const auto& m : modes) {
        const std::string dir = telemetrytest::freshDir("exact");
        runIsolated([&] {
            LoopbackServer server;
            server.routeLibraryHere();
            initLibrary(dir, { { "kinesis", m.stream } });
            TelemetrySend("Pellor",
                "{\"payload\":[{\"e\":1},{\"e\":2}],\"optional_headers\":{\"app\":\"1.4\"},"
                "\"header\":{\"unused\":1}}");
            EXPECT_TRUE(server.requests().empty()) << "stored, not sent";
            const uint64_t before = MillisecondsNow();
            TelemetryFlush();
            const uint64_t after = MillisecondsNow();
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].method, m.method);
            EXPECT_EQ(withoutTimestamps(requests[0].body, before, after), m.body);
            EXPECT_EQ(rowsIn(dir, m.stream).waiting, 0u);
        });
    }
}

TEST(TelemetryProcessors, FlushRacingScheduledPassesUploadsEachEventOnce)
{
    const std::string dir = telemetrytest::freshDir("race");
    runIsolated([&] {
        LoopbackServer server;
        server.routeLibraryHere();
        server.setFallback({ 204, "", false, std::chrono::milliseconds(2) });
        initLibrary(dir, { { "periodic.interval.milliseconds", 1 }, { "batched.event.size", 7 } });
        for (int i = 0; i < 300; ++i) {
            TelemetrySend("Pellor", ("{\"payload\":" + events(i, i + 1) + "}").c_str());
            if (i % 40 == 39)
                TelemetryFlush();
        }
        TelemetryFlush();
        std::map<int, int> seen;
        for (const auto& r : server.requests())
            for (int n : markers(r))
                ++seen[n];
        ASSERT_EQ(seen.size(), 300u);
        for (const auto& [n, times] : seen)
            EXPECT_EQ(times, 1) << "event " << n;
        expectNoOverlap(server.requests());
    });
}

TEST(TelemetryProcessors, VolumeModeSendsAtTheThreshold)
{
    const std::string dir = telemetrytest::freshDir("volume");
    runIsolated([&] {
        LoopbackServer server;
        server.routeLibraryHere();
        initLibrary(dir, { { "processorMode", "volume_batched" }, { "volume.batch.threshold", 100 } });
        for (int i = 0; i < 99; ++i)
            TelemetrySend("Pellor", ("{\"payload\":" + events(i, i + 1) + "}").c_str());
        EXPECT_FALSE(server.waitForRequests(1, std::chrono::milliseconds(300))) << "99 rows wait";
        TelemetrySend("Pellor", ("{\"payload\":" + events(99, 100) + "}").c_str());
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
        EXPECT_FALSE(server.waitForRequests(2, std::chrono::milliseconds(100)));
        EXPECT_EQ(markers(server.requests().at(0)), range(0, 100));
    });
}

TEST(TelemetryProcessors, CleanupGivesFailedRowsOneTryAndThenRemovesThem)
{
    const std::string dir = telemetrytest::freshDir("cleanup");
    runIsolated([&] {
        storeBefore(dir, 150, { { "[{\"n\":1000},{\"n\":1001},{\"n\":1002}]", "{\"h\":\"v\"}" } }, true);
        LoopbackServer server;
        server.routeLibraryHere();
        // A dead connection counts as the try as much as a refusal does; each try takes a while, so several
        // runs of the cleanup come while tries are still queued.
        server.script({ { 204, "", true } });
        server.setFallback({ 500, "", false, std::chrono::milliseconds(5) });
        initLibrary(dir, { { "retry.failed.interval", 50 }, { "retry.failed.threshold", 100 } });
        ASSERT_TRUE(server.waitForRequests(153, std::chrono::seconds(60)));
        for (int i = 0; i < 100 && (rowsIn(dir, true).failed || rowsIn(dir, false).failed); ++i)
            Talvo::Clock::sleepFor(std::chrono::milliseconds(50));
        EXPECT_EQ(rowsIn(dir, true).failed, 0u);
        EXPECT_EQ(rowsIn(dir, false).failed, 0u);
        EXPECT_FALSE(server.waitForRequests(154, std::chrono::milliseconds(200)));

        std::map<int, int> seen;
        size_t posts = 0;
        for (const auto& r : server.requests()) {
            const std::vector<int> m = markers(r);
            ASSERT_EQ(m.size(), 1u) << "one event per request";
            ++seen[m[0]];
            if (r.method == "POST") {
                ++posts;
                // The row's optional headers are not sent again.
                EXPECT_EQ(parseJson(r.body)["header"].getMemberNames(),
                    (std::vector<std::string> { "client_id", "hardware_id", "request_ts", "request_type" }));
            }
        }
        EXPECT_EQ(posts, 3u);
        EXPECT_EQ(seen.size(), 153u);
        for (const auto& [n, times] : seen)
            EXPECT_EQ(times, 1) << "event " << n << " was tried more than once";
        // The data-collection rows come first in a run, and a run takes at most 100 rows of a table.
        const auto requests = server.requests();
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_LE(requests[102].arrived, requests[103].arrived);
    });
}

TEST(TelemetryProcessors, TriesNotMadeBeforeExitKeepTheirRows)
{
    const std::string dir = telemetrytest::freshDir("exit");
    runIsolated([&] {
        storeBefore(dir, 20, {}, true);
        // In a process of its own: no exit handler of this one reaches the server's threads.
        telemetrytest::LoopbackServerProcess server({ 500, "", false, std::chrono::milliseconds(200) });
        server.routeLibraryHere();
        initLibrary(dir, { { "retry.failed.interval", 1 } });
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
        // Leaving now, the server still up: the tries still queued are dropped with the pools at exit.
        std::fflush(stdout);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    runIsolated([&] {
        const Rows rows = rowsIn(dir, true);
        EXPECT_GE(rows.failed, 15u);
        EXPECT_LT(rows.failed, 20u);
    });
}

TEST(TelemetryProcessors, ImmediateModesRefuseFlushes)
{
    const std::string dir = telemetrytest::freshDir("asreceived");
    runIsolated([&] {
        LoopbackServer server;
        server.routeLibraryHere();
        initLibrary(dir, { { "processorMode", "asreceived" } });
        TelemetrySend("Pellor", "{\"payload\":[{\"n\":1},{\"n\":2}]}");
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
        EXPECT_EQ(markers(server.requests()[0]), (std::vector<int> { 1, 2 }));
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u) << "nothing is stored";

        testing::internal::CaptureStderr();
        TelemetryFlush();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "TelemetryClient | flushDB | flushing the telemetry DB, processing all the data in the DB at once\n"
            "Flush DB is available only for batched processor\n");
        const struct {
            Processor* processor;
            const char* text;
        } refusals[] = {
            { AsReceivedProcessor::getInstance(),
                "flushDB functionality is not supported for AsReceivedProcessor. Set "
                "the Processor mode to one of the Batched Processor" },
            { AsCapableProcessor::getInstance(),
                "flushDB functionality is not supported for AsCapableProcessor. Set "
                "the Processor mode to one of the Batched Processor" },
        };
        for (const auto& r : refusals) {
            try {
                r.processor->flushDB();
                ADD_FAILURE() << "no refusal";
            } catch (const std::string& text) {
                EXPECT_EQ(text, r.text);
            }
        }
    });
}

TEST(TelemetryProcessors, AsCapableResendsUnansweredEventsWithTheNext)
{
    const std::string dir = telemetrytest::freshDir("ascapable");
    runIsolated([&] {
        LoopbackServer server;
        server.routeLibraryHere();
        server.setFallback({ 204, "", true }); // no answer
        initLibrary(dir, { { "processorMode", "ascapable" }, { "ascapable.processor.queue.size", 2 } });
        // Each event's sends have ended (unanswered) before the next event comes.
        const size_t totals[] = { 1, 3, 6 };
        for (int i = 0; i < 3; ++i) {
            TelemetrySend("Pellor", ("{\"payload\":" + events(i, i + 1) + "}").c_str());
            ASSERT_TRUE(server.waitForRequests(totals[i], std::chrono::seconds(30)));
            Talvo::Clock::sleepFor(std::chrono::milliseconds(200));
        }
        server.setFallback({ 204 });
        TelemetrySend("Pellor", ("{\"payload\":" + events(3, 4) + "}").c_str());
        ASSERT_TRUE(server.waitForRequests(9, std::chrono::seconds(30)));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 9u);
        // The oldest of three unanswered events is dropped; the other two go again before the new one.
        EXPECT_EQ(markers(requests[6]), (std::vector<int> { 1 }));
        EXPECT_EQ(markers(requests[7]), (std::vector<int> { 2 }));
        EXPECT_EQ(markers(requests[8]), (std::vector<int> { 3 }));
    });
}

TEST(TelemetryProcessors, SilentServerCannotHoldTheStartUpFlush)
{
    const std::string dir = telemetrytest::freshDir("silent");
    runIsolated([&] {
        storeBefore(dir, 250, {});
        LoopbackServer server;
        server.routeLibraryHere();
        server.setFallback({ 204, "", false, std::chrono::milliseconds(-1) }); // never answers
        // The flush's ten seconds last 2.5 s of real time: well beyond what a loaded machine takes to bring the
        // first request to the server.
        Talvo::ScopedClockFactor fast(4.0);
        initLibrary(dir, { { "batched.event.size", 100 } });
        // The first request is given up when the flush's ten seconds are over, before its 30-second time-out;
        // the other batches are not sent at all.
        EXPECT_EQ(server.arrivals(), 1u);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(rowsIn(dir, true).waiting, 250u) << "unanswered rows wait for the next pass";
    });
}

TEST(TelemetryProcessors, RowsHoldingNoEventObjectAreSetAsideAndTheRestGoes)
{
    const std::string dir = telemetrytest::freshDir("malformed");
    runIsolated([&] {
        // Left by an earlier run: a number and a text among the event objects.
        storeBefore(dir, 0, {});
        {
            TelemetryClientDatabase store;
            ASSERT_TRUE(store.Open(getDatabaseFilePath("Pellor")));
            setUsingKinesis(true);
            store.insert("Pellor", "[{\"n\":0},1,\"text\",{\"n\":1}]", "");
        }
        LoopbackServer server;
        server.routeLibraryHere();
        testing::internal::CaptureStderr();
        initLibrary(dir);
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(markers(server.requests()[0]), (std::vector<int> { 0, 1 }));
        EXPECT_EQ(rowsIn(dir, true).failed, 2u) << "set aside for the cleanup";
        EXPECT_NE(log.find("row 2 holds no event object"), std::string::npos) << log;
        EXPECT_EQ(log.find("text"), std::string::npos) << "the row's text is not logged\n" << log;

        // Such events are refused when sent; valid ones around them go on.
        const char* refused[] = { "{\"payload\":[1]}", "{\"payload\":\"text\"}", "{\"payload\":[{\"n\":9},[2]]}" };
        for (const char* document : refused) {
            testing::internal::CaptureStderr();
            TelemetrySend("Pellor", document);
            log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(log, "TelemetryClient | sendEvent | A payload element is not an object. Event not processed.\n")
                << document;
        }
        TelemetrySend("Pellor", "{\"payload\":[{\"n\":2}]}");
        EXPECT_EQ(rowsIn(dir, true).waiting, 1u);
        TelemetryFlush();
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(markers(server.requests()[1]), (std::vector<int> { 2 }));
    });
    // The next start's cleanup removes the set-aside rows without a request it cannot build.
    runIsolated([&] { EXPECT_TRUE(eventsTriedByTheCleanup(dir, 0).empty()); });
}

TEST(TelemetryProcessors, RowsThatAreNotOneEventTextAreSetAside)
{
    const std::string dir = telemetrytest::freshDir("not-one-event");
    runIsolated([&] {
        storeBefore(dir, 0,
            {
                // Data collection, batches of one: the row after the last event would join no batch.
                { "[{\"n\":0}]", "{\"h\":\"a\"}" },
                { "[]", "{\"h\":\"a\"}" },
                // Rows of one header text that give no event at all.
                { "5", "{\"h\":\"b\"}" },
                { "not json", "{\"h\":\"b\"}" },
                { "{}", "{\"h\":\"b\"}" },
            });
        {
            TelemetryClientDatabase store;
            ASSERT_TRUE(store.Open(getDatabaseFilePath("Pellor")));
            setUsingKinesis(true);
            // Stream rows that are not one JSON value alone: a comment or trailing text.
            for (const char* stored : { "{\"n\":1}", "{}//", "{\"n\":2} // note", "{\"n\":3} trailing" })
                store.Query("INSERT INTO KinesisTelemetryEvent (request_type, payload, status) "
                            "VALUES ('Pellor', '%s', 'not_processed')",
                    stored);
        }
        LoopbackServer server;
        server.routeLibraryHere();
        testing::internal::CaptureStderr();
        initLibrary(dir, { { "batched.event.size", 1 } });
        const std::string log = testing::internal::GetCapturedStderr();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& request : requests)
            EXPECT_TRUE(nlohmann::json::accept(request.body)) << request.body;
        EXPECT_EQ(markers(requests[0]), (std::vector<int> { 0 }));
        EXPECT_EQ(markers(requests[1]), (std::vector<int> { 1 }));
        EXPECT_EQ(rowsIn(dir, false).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, false).failed, 4u) << "set aside for the cleanup";
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, true).failed, 3u);
        EXPECT_EQ(occurrences(log, "holds no event"), 7u) << log;
        EXPECT_EQ(log.find("not json"), std::string::npos) << "the row's text is not logged\n" << log;
        EXPECT_EQ(log.find("note"), std::string::npos) << log;
        // Not read again by the next pass.
        TelemetryFlush();
        EXPECT_EQ(server.requests().size(), 2u);
    });
    // The next start's cleanup removes them without a request.
    runIsolated([&] { EXPECT_TRUE(eventsTriedByTheCleanup(dir, 0).empty()); });
}

TEST(TelemetryProcessors, RowsTooDeepOrWithHeadersThatCannotBeTextsAreSetAside)
{
    const std::string dir = telemetrytest::freshDir("too-deep");
    // Nested deeper than the reader goes: the reader raises instead of refusing.
    const std::string deepArray = std::string(1500, '[') + std::string(1500, ']');
    std::string deepObject = "1";
    for (int i = 0; i < 1500; ++i)
        deepObject = "{\"a\":" + deepObject + "}";
    runIsolated([&] {
        storeBefore(dir, 0,
            {
                { deepArray, "{\"h\":\"a\"}" },
                { "[{\"n\":0}]", "{\"h\":\"a\"}" },
                // Optional headers that cannot become the texts of a request's header.
                { "[{\"n\":1}]", "[1]" },
                { "[{\"n\":2}]", "5" },
                { "[{\"n\":3}]", "{\"h\":[1]}" },
                { "[{\"n\":4}]", "{\"h\":{\"x\":1}}" },
                // Plain values become texts.
                { "[{\"n\":5}]", "{\"h\":1,\"t\":true}" },
            });
        {
            SQLite::Database raw(getDatabaseFilePath("Pellor"), SQLite::OPEN_READWRITE);
            for (const std::string& stored : { deepObject, std::string("{\"n\":6}") }) {
                SQLite::Statement insert(
                    raw, "INSERT INTO KinesisTelemetryEvent (request_type, payload, status) VALUES ('Pellor', ?, ?)");
                insert.bind(1, stored);
                insert.bind(2, "not_processed");
                insert.exec();
            }
        }
        LoopbackServer server;
        server.routeLibraryHere();
        testing::internal::CaptureStderr();
        initLibrary(dir);
        std::string log = testing::internal::GetCapturedStderr();
        const auto requests = server.requests();
        EXPECT_EQ(allMarkers(requests), (std::vector<int> { 0, 5, 6 }));
        for (const auto& request : requests) {
            const Json::Value header = parseJson(request.body)["header"];
            if (markers(request) == std::vector<int> { 5 }) {
                EXPECT_EQ(header["h"], "1");
                EXPECT_EQ(header["t"], "true");
            }
        }
        EXPECT_EQ(rowsIn(dir, false).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, false).failed, 5u) << "set aside for the cleanup";
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, true).failed, 1u);
        EXPECT_EQ(occurrences(log, "holds no event"), 2u) << log;
        EXPECT_EQ(occurrences(log, "holds optional headers that cannot become texts"), 4u) << log;
        EXPECT_EQ(occurrences(log, "Error occured"), 0u) << log;
        // Not read again by the next pass, which fails on nothing.
        testing::internal::CaptureStderr();
        TelemetryFlush();
        log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(server.requests().size(), requests.size());
        EXPECT_EQ(occurrences(log, "Error occured") + occurrences(log, "Flush not completed"), 0u) << log;
    });
    // The next start's cleanup gives each set-aside row its one try, without headers, and goes past the rows
    // that have nothing to send.
    runIsolated([&] { EXPECT_EQ(eventsTriedByTheCleanup(dir, 4), (std::vector<int> { 1, 2, 3, 4 })); });
}

TEST(TelemetryProcessors, RowsWithEmptyColumnsAreSetAsideAndNoRowGoesTwice)
{
    const std::string dir = telemetrytest::freshDir("null-columns");
    runIsolated([&] {
        // An empty text and an empty (NULL) column side by side in each column a pass groups or selects by.
        storeByHand(dir,
            {
                "'Pellor', '[{\"n\":0}]', 'not_processed', ''",
                "'Pellor', '[{\"n\":1}]', 'not_processed', NULL",
                "'', '[{\"n\":2}]', 'not_processed', '{\"h\":\"a\"}'",
                "NULL, '[{\"n\":3}]', 'not_processed', '{\"h\":\"a\"}'",
                "'Pellor', '[{\"n\":4}]', NULL, '{\"h\":\"a\"}'",
            },
            {
                "'Pellor', '{\"n\":10}', 'not_processed'",
                "'Pellor', '{\"n\":11}', NULL",
                "NULL, '{\"n\":12}', 'not_processed'",
                "NULL, '{\"n\":13}', NULL",
            });
        LoopbackServer server;
        server.routeLibraryHere();
        testing::internal::CaptureStderr();
        initLibrary(dir);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(allMarkers(server.requests()), (std::vector<int> { 0, 2, 10 })) << "each row once";
        EXPECT_EQ(rowsIn(dir, false).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, false).failed, 3u) << "set aside for the cleanup";
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, true).failed, 3u);
        EXPECT_EQ(rowsLeft(dir), 6);
        EXPECT_EQ(occurrences(log, "has no text in its request type"), 6u) << log;
        // Not read again by the next pass.
        const size_t sent = server.requests().size();
        TelemetryFlush();
        EXPECT_EQ(server.requests().size(), sent);
    });
    // The next start's cleanup gives them their one try where a request can be made (a stream request needs its
    // request type) and leaves the store empty.
    runIsolated([&] {
        EXPECT_EQ(eventsTriedByTheCleanup(dir, 4), (std::vector<int> { 1, 3, 4, 11 }));
        EXPECT_EQ(rowsLeft(dir), 0);
    });
}

TEST(TelemetryProcessors, RequestTypesThatCannotBeOneSegmentOfTheAddressAreRefusedOrSetAside)
{
    const std::string dir = telemetrytest::freshDir("request-types");
    runIsolated([&] {
        // Left by a caller before such types were refused. Outside the stream mode the type is no part of the
        // address: that row goes.
        storeByHand(dir, { "'p q', '[{\"n\":5}]', 'not_processed', ''" },
            {
                "'p q', '{\"n\":0}', 'not_processed'",
                "'../up', '{\"n\":1}', 'not_processed'",
                "'p#q', '{\"n\":2}', 'not_processed'",
                "'', '{\"n\":3}', 'not_processed'",
                "'Pellor', '{\"n\":4}', 'not_processed'",
            });
        LoopbackServer server;
        server.routeLibraryHere();
        testing::internal::CaptureStderr();
        initLibrary(dir);
        std::string log = testing::internal::GetCapturedStderr();
        auto requests = server.requests();
        EXPECT_EQ(allMarkers(requests), (std::vector<int> { 4, 5 }));
        for (const auto& request : requests)
            EXPECT_TRUE(request.path == "/rest/v1/pellor/records"
                || request.path == "/datacollection/rest/v1/noauth/structured")
                << request.path;
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        EXPECT_EQ(rowsIn(dir, true).failed, 4u) << "set aside for the cleanup";
        EXPECT_EQ(occurrences(log, "has a request type that cannot be one segment of the upload's address"), 4u) << log;
        EXPECT_EQ(occurrences(log, "curl error"), 0u) << log;

        // A C caller's such type is refused when sent; another type that is one segment goes to its own address.
        for (const char* requestType : { "p\r\nq", "p q", "../up", "p?q", "", static_cast<const char*>(nullptr) }) {
            testing::internal::CaptureStderr();
            TelemetrySend(requestType, "{\"payload\":[{\"n\":6}]}");
            log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(log,
                "TelemetryClient | sendEvent | The request type cannot be one segment of the upload's address. Event "
                "not processed.\n")
                << (requestType ? requestType : "(null)");
        }
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        TelemetrySend("Other", "{\"payload\":[{\"n\":7}]}");
        TelemetryFlush();
        requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[2].path, "/rest/v1/other/records");
        EXPECT_EQ(markers(requests[2]), (std::vector<int> { 7 }));
    });
    // The next start's cleanup makes no request for them and removes them.
    runIsolated([&] {
        EXPECT_TRUE(eventsTriedByTheCleanup(dir, 0).empty());
        EXPECT_EQ(rowsLeft(dir), 0);
    });
}

TEST(TelemetryProcessors, TextsHoldingANulByteAreReadWholeAndNoRowGoesTwice)
{
    const std::string dir = telemetrytest::freshDir("nul-texts");
    runIsolated([&] {
        // Each text with a NUL byte beside rows holding the text before it: cut at the NUL, it would read as
        // theirs.
        storeByHand(dir,
            {
                "'Pellor', '[{\"n\":0}]', 'not_processed', ''",
                "'Pellor', '[{\"n\":1}]', 'not_processed', '{\"h\":\"a\"}'",
                "'Pellor' || char(0) || 'x', '[{\"n\":2}]', 'not_processed', ''",
                "'Pellor', '[{\"n\":3}]', 'not_processed', '{\"h\":\"a\"}' || char(0) || 'x'",
                "'Pellor', '[{\"n\":4}]' || char(0) || 'x', 'not_processed', ''",
            },
            {
                "'Pellor', '{\"n\":10}', 'not_processed'",
                "'Pellor' || char(0) || 'x', '{\"n\":11}', 'not_processed'",
                "'Pellor', '{\"n\":12}' || char(0) || 'x', 'not_processed'",
            });
        LoopbackServer server;
        std::string log = startLogged(server, dir);
        const auto requests = server.requests();
        // Outside the stream mode the type is no part of the address: that row goes, under its whole type.
        EXPECT_EQ(allMarkers(requests), (std::vector<int> { 0, 1, 2, 10 })) << "each row once";
        for (const auto& request : requests) {
            if (markers(request) == std::vector<int> { 2 }) {
                EXPECT_EQ(parseJson(request.body)["header"]["request_type"].asString(), std::string("Pellor\0x", 8));
            }
        }
        expectSetAside(dir, 2, 2);
        EXPECT_EQ(occurrences(log, "holds optional headers that cannot become texts"), 1u) << log;
        EXPECT_EQ(occurrences(log, "holds no event"), 2u) << log;
        EXPECT_EQ(occurrences(log, "has a request type that cannot be one segment of the upload's address"), 1u) << log;
        // Not read again by the next pass.
        TelemetryFlush();
        EXPECT_EQ(server.requests().size(), requests.size());
    });
    // The next start's cleanup tries the one row with an event and a request it can make, and empties the store.
    runIsolated([&] {
        EXPECT_EQ(eventsTriedByTheCleanup(dir, 1), (std::vector<int> { 3 }));
        EXPECT_EQ(rowsLeft(dir), 0);
    });
}

TEST(TelemetryProcessors, RowsWithAStatusTheLibraryNeverWritesAreSetAside)
{
    // As SQL texts; the column keeps a number as its text.
    for (const char* status : { "'FAILED'", "'not_processed '", "''", "0", "'not_processed' || char(0) || 'x'" }) {
        const std::string dir = telemetrytest::freshDir("unknown-status");
        runIsolated([&] {
            storeByHand(dir,
                { "'Pellor', '[{\"n\":0}]', 'not_processed', ''",
                    std::string("'Pellor', '[{\"n\":1}]', ") + status + ", ''" },
                { "'Pellor', '{\"n\":10}', 'not_processed'", std::string("'Pellor', '{\"n\":11}', ") + status });
            LoopbackServer server;
            const std::string log = startLogged(server, dir);
            EXPECT_EQ(allMarkers(server.requests()), (std::vector<int> { 0, 10 })) << status;
            expectSetAside(dir, 1, 1, status);
            EXPECT_EQ(rowsLeft(dir), 2) << status;
            EXPECT_EQ(occurrences(log, "has a status the library never writes"), 2u) << status << "\n" << log;
        });
        // The next start's cleanup gives them their one try and empties the store.
        runIsolated([&] {
            EXPECT_EQ(eventsTriedByTheCleanup(dir, 2), (std::vector<int> { 1, 11 })) << status;
            EXPECT_EQ(rowsLeft(dir), 0) << status;
        });
    }
}

TEST(TelemetryProcessors, RequestTypesTooLongForTheAddressAreRefusedOrSetAside)
{
    const std::string dir = telemetrytest::freshDir("long-type");
    // An address holding it is longer than the transfer library takes.
    const std::string tooLong(8000000, 'a');
    // Setting the 8 MB row aside takes seconds under ThreadSanitizer on a loaded machine, while the start-up
    // flush ends at ten seconds of clock time: on a clock ten times slower than real time, the other row is
    // still sent within that flush.
    runIsolated([&] {
        Talvo::ScopedClockFactor slow(0.1);
        storeByHand(
            dir, {}, { "'" + tooLong + "', '{\"n\":0}', 'not_processed'", "'Pellor', '{\"n\":1}', 'not_processed'" });
        LoopbackServer server;
        std::string log = startLogged(server, dir);
        EXPECT_EQ(allMarkers(server.requests()), (std::vector<int> { 1 }));
        expectSetAside(dir, 0, 1);
        EXPECT_EQ(occurrences(log, "has a request type that cannot be one segment of the upload's address"), 1u)
            << log.substr(0, 2000);
        EXPECT_EQ(occurrences(log, "curl error"), 0u) << log.substr(0, 2000);

        testing::internal::CaptureStderr();
        TelemetrySend(tooLong.c_str(), "{\"payload\":[{\"n\":2}]}");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "TelemetryClient | sendEvent | The request type cannot be one segment of the upload's address. Event not "
            "processed.\n");
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
    });
    // The next start's cleanup makes no request for it and removes it.
    runIsolated([&] {
        EXPECT_TRUE(eventsTriedByTheCleanup(dir, 0).empty());
        EXPECT_EQ(rowsLeft(dir), 0);
    });
}

TEST(TelemetryProcessors, FlushDeadlineAbandonsTheRequestInFlight)
{
    const std::string dir = telemetrytest::freshDir("deadline");
    runIsolated([&] {
        storeBefore(dir, 250, {});
        LoopbackServer server;
        server.routeLibraryHere();
        // Every answer comes inside the request time-out of 30 s: the first two after 2 s each, so that the third
        // begins at least 4 s into the flush however slow the machine, and is answered only 29 s later.
        server.script({ { 204, "", false, std::chrono::seconds(2) }, { 204, "", false, std::chrono::seconds(2) } });
        server.setFallback({ 204, "", false, std::chrono::seconds(29) });
        Talvo::ScopedClockFactor fast(2.0);
        const auto start = Talvo::Clock::steadyNow();
        initLibrary(dir, { { "batched.event.size", 100 } });
        const auto ended = Talvo::Clock::steadyNow();
        server.stop(); // the third request gets its answer, and is recorded
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        // Given up ten seconds after the flush began: not before, and not ten seconds after the third request
        // began, as a time limit of each request would.
        EXPECT_GE(ended - start, std::chrono::seconds(10));
        EXPECT_LT(ended - requests[2].arrived, std::chrono::seconds(10));
        EXPECT_EQ(rowsIn(dir, true).waiting, 50u) << "the abandoned batch stays stored";
    });
}

TEST(TelemetryProcessors, ExitDoesNotWaitForATransferInFlight)
{
    using Server = std::unique_ptr<LoopbackServer>;
    const struct {
        const char* what;
        std::function<void(Server&)> setUp;
        std::function<bool(Server&)> inFlight;
    } cases[] = {
        { "an answer due at 29 s",
            [](Server& server) {
                server = std::make_unique<LoopbackServer>();
                server->routeLibraryHere();
                server->setFallback({ 204, "", false, std::chrono::seconds(29) });
            },
            [](Server& server) { return server->arrivals() == 1; } },
        { "a name lookup never answered",
            [](Server&) {
                // Held for 10 s of real time, 20 s on this clock.
                offmachine::holdLookupsOf("stream.unanswered.test", std::chrono::seconds(10));
                ServiceEndpoints endpoints;
                endpoints.streamHost = "stream.unanswered.test";
                setServiceEndpoints(endpoints);
            },
            [](Server&) { return offmachine::heldLookups() == 1; } },
    };
    // No faster than twice real time: the bound below covers the whole exit of a sanitized process, whose
    // teardown takes seconds of real time on a loaded machine, and still lies short of either transfer's end.
    Talvo::ScopedClockFactor fast(2.0);
    for (const auto& c : cases) {
        const std::string dir = telemetrytest::freshDir("exit-inflight");
        const std::string leaving = dir + "/leaving";
        runIsolated([&] {
            Server server;
            c.setUp(server);
            initLibrary(dir, { { "periodic.interval.milliseconds", 1 } });
            TelemetrySend("Pellor", "{\"payload\":[{\"n\":1}]}");
            ASSERT_TRUE(telemetrytest::waitUntil([&] { return c.inFlight(server); }, std::chrono::seconds(60)));
            // A scheduled pass waits for that transfer; leaving now must not.
            std::ofstream(leaving) << Talvo::Clock::steadyNow().time_since_epoch().count();
            std::fflush(stdout);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        });
        const auto ended = Talvo::Clock::steadyNow().time_since_epoch();
        long long left = 0;
        std::ifstream(leaving) >> left;
        EXPECT_LT(ended - std::chrono::nanoseconds(left), std::chrono::seconds(15)) << "waited for " << c.what;
        runIsolated([&] { EXPECT_EQ(rowsIn(dir, true).waiting, 1u) << c.what; });
    }
}

TEST(TelemetryProcessors, PassThatFailsLeavesTheScheduleAndTheFlushWorking)
{
    const std::string dir = telemetrytest::freshDir("failing-pass");
    runIsolated([&] {
        const std::string log = dir + "/log";
        const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(logFile, 0);
        ::dup2(logFile, STDERR_FILENO);
        const auto logHas = [&](const std::string& text) {
            std::ifstream in(log);
            return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
        };
        Talvo::ScopedClockFactor fast(10.0); // a flush's minute lasts 6 s
        LoopbackServer server;
        server.routeLibraryHere();
        server.script({ { 204, "", false, std::chrono::milliseconds(-1) } });
        initLibrary(dir, { { "periodic.interval.milliseconds", 200 }, { "batched.event.size", 1 } });
        TelemetrySend("Pellor", ("{\"payload\":" + events(0, 2) + "}").c_str());
        ASSERT_TRUE(telemetrytest::waitUntil([&] { return server.arrivals() == 1; }, std::chrono::seconds(30)));

        // The answers come while the table is away: the first delete fails to run, and the second, built after
        // the store has noticed, fails to build and ends the pass.
        SQLite::Database raw(getDatabaseFilePath("Pellor"), SQLite::OPEN_READWRITE);
        raw.setBusyTimeout(5000);
        raw.exec("ALTER TABLE KinesisTelemetryEvent RENAME TO Away");
        server.releaseStalls();
        ASSERT_TRUE(telemetrytest::waitUntil(
            [&] { return logHas("| sendBatchedEvents | Error occured. Exception: no such table"); },
            std::chrono::seconds(30)));
        raw.exec("ALTER TABLE Away RENAME TO KinesisTelemetryEvent");

        // The schedule goes on: the events, whose answers could not be recorded, go again.
        // (No assertion ends the test from here on: see its end.)
        const bool sentAgain = server.waitForRequests(4, std::chrono::seconds(30));
        EXPECT_TRUE(sentAgain) << "the schedule stopped";
        if (sentAgain) {
            EXPECT_EQ(markers(server.requests()[2]), range(0, 1));
            EXPECT_EQ(markers(server.requests()[3]), range(1, 2));
        }

        // And a flush is not held up by the failed pass.
        TelemetrySend("Pellor", ("{\"payload\":" + events(2, 3) + "}").c_str());
        TelemetryFlush();
        EXPECT_EQ(rowsIn(dir, true).waiting, 0u);
        EXPECT_FALSE(logHas("outlasted the deadline"));
        // Without the exit handler's join: a pass wrongly left marked running would hold it for ever.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    });
}

TEST(TelemetryProcessors, LeavingDuringTlsHandshakesEndsCleanly)
{
    // A C caller whose library is the first user of the transfer and TLS libraries in its process; its uploads
    // go to a server that closes every connection unanswered, so the senders are in handshakes all the time.
    // Leaving 300 to 1000 ms after a send, by exit() or by returning from main, must not crash: the library's
    // threads are stopped before the TLS library frees its state. (About one exit in four crashed or hung
    // before.)
    telemetrytest::RawServer closing(telemetrytest::RawServer::Behaviour::CloseUnanswered);
    const std::string port = std::to_string(closing.port());
    const std::string ca = LoopbackServer::certificateDir() + "/ca.pem";
    constexpr int kExits = 32;
    constexpr int kAtOnce = 4;
    std::string failures;
    for (int first = 0; first < kExits; first += kAtOnce) {
        std::vector<std::pair<pid_t, std::string>> children;
        for (int i = first; i < first + kAtOnce; ++i) {
            const std::string dir = telemetrytest::freshDir("leaving");
            const std::string delay = std::to_string(300 + (i * 173) % 701);
            const std::string way = i % 2 ? "exit" : "return";
            const std::string log = dir + "/log";
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
            const char* argv[] = { QUENLOW_LEAVING_CLIENT, dir.c_str(), port.c_str(), ca.c_str(), delay.c_str(),
                way.c_str(), nullptr };
            pid_t pid = 0;
            const int spawned
                = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            ASSERT_EQ(spawned, 0) << std::strerror(spawned);
            children.emplace_back(pid, "by " + way + " after " + delay + " ms; its output in " + log);
        }
        for (const auto& [pid, what] : children) {
            // A sender left spinning on a freed lock would hold the exit for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            int status = 0;
            pid_t ended = 0;
            while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (ended == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                failures += "hung leaving " + what + "\n";
                continue;
            }
            ASSERT_EQ(ended, pid);
            if (WIFSIGNALED(status))
                failures += "signal " + std::to_string(WTERMSIG(status)) + " leaving " + what + "\n";
            else if (WEXITSTATUS(status) != 0)
                failures += "status " + std::to_string(WEXITSTATUS(status)) + " leaving " + what + "\n";
        }
    }
    EXPECT_EQ(failures, "") << "of " << kExits << " exits";
}
