/*
 * Tests the telemetry manager, its QML handlers and the library wrapper while the library's entry
 * points are the LibraryCalls recorders, so each test reads back exactly what reached the library.
 * The Manager fixture clears those records and turns setUsingKinesis on for every test. sent()
 * drains the recorded texts with time stamps masked, so envelopes compare as exact strings. The
 * last test runs the wrapper's flush against SQLite stores built by makeStore, under a stepped
 * clock, to pin how long it waits and how often it polls.
 */
#include "TelemetryManager.h"
#include "Clock.h"
#include "FennixWrapper.h"
#include "host/Applications.h"
#include "host/MachineFacts.h"
#include "LibraryCalls.h"
#include "TelemetryClickHandler.h"
#include "TelemetryHelpers.h"
#include "TelemetryInstallingFirmwareCompleteHandler.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUserActionHandler.h"
#include "TelemetryUtils.h"
#include "TelemetryViewEvent.h"
#include "TelemetryViewHandler.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <sqlite3.h>
#include <thread>

using namespace Talvo::Telemetry;
using telemetryapptest::count;
using telemetryapptest::libraryCalls;

namespace {

// The texts handed to TelemetrySend since the last call, with every time stamp replaced by TS.
std::vector<std::string> sent()
{
    std::vector<std::string> out;
    for (const auto& [type, text] : libraryCalls().sends) {
        // Every send must carry the same request type that TelemetryInit was given.
        EXPECT_EQ(type, "Pellor");
        std::string t = text;
        for (const char* key : { "\"request_ts\":", "\"timestamp\":", "\"activity_ts\":" }) {
            // Every occurrence of each key is masked: the search resumes one past the last match,
            // and the digits after the key are replaced, so "timestamp":123 becomes
            // "timestamp":TS.
            for (size_t at = t.find(key); at != std::string::npos; at = t.find(key, at + 1)) {
                const size_t from = at + std::strlen(key);
                size_t to = from;
                while (to < t.size() && std::isdigit(static_cast<unsigned char>(t[to])))
                    ++to;
                t.replace(from, to - from, "TS");
            }
        }
        out.push_back(t);
    }
    // Draining the records makes each call return only what was sent since the one before.
    libraryCalls().sends.clear();
    return out;
}

class Manager : public testing::Test {
protected:
    void SetUp() override
    {
        // Resets records, counts, forward and initThrows, so no call reaches the real library
        // unless a test asks for it.
        libraryCalls() = {};
        Telemetry::setUsingKinesis(true); // as the application's configuration leaves the library
    }
    void TearDown() override { Telemetry::setUsingKinesis(false); }
};

// The header the manager builds after setClientID("CID"); keys come in sorted order, as Qt writes
// JSON objects.
const std::string kHeader = R"({"header":{"client_id":"CID","request_ts":TS,"request_type":"Pellor"},)";

} // namespace

TEST_F(Manager, WrapperConfiguresTheLibraryOncePerManager)
{
    const std::string folder = telemetrytest::freshDir("support");
    platform::host::setApplicationSupportFolder(folder);
    // Constructing the manager is what calls TelemetryInit.
    TelemetryManager manager;
    // The configuration has already been handed over, so the fakes are undone at once;
    // generateClientID below then reads the same machine the manager read.
    platform::host::resetMachineFacts();
    platform::host::setApplicationSupportFolder("");
    ASSERT_EQ(libraryCalls().inits.size(), 1u);
    const auto& init = libraryCalls().inits[0];
    EXPECT_EQ(init[0], TelemetryHelpers::generateClientID().toStdString());
    // The hardware identifier handed over is the client identifier itself.
    EXPECT_EQ(init[1], init[0]);
    EXPECT_EQ(init[2], "Pellor");
    // Keys appear sorted, and the database directory is a subfolder of the faked support folder.
    EXPECT_EQ(init[3],
        R"({"com.mirrane.telemetry.client.database.directory.path":")" + folder
            + R"(/Dravik","com.mirrane.telemetry.client.environment":"prod","com.mirrane.telemetry.client.kinesis":true,)"
              R"("com.mirrane.telemetry.client.module_version":"1.4.0.53",)"
              R"("com.mirrane.telemetry.client.periodic.interval.milliseconds":1000,)"
              R"("com.mirrane.telemetry.client.processorMode":"periodic_batched"})");
}

TEST_F(Manager, LibraryGetsTheIdentityTheEventsCarry)
{
    telemetrytest::runIsolated([] {
        namespace host = platform::host;
        // The machine whose fingerprint is worked out by hand in the fingerprint tests.
        host::setKernelNames(host::KernelNames { "ab", "x86_64" });
        host::setEthernetAddresses(
            std::vector<host::HardwareAddress> { { 0x34, 0x12, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 } });
        host::setApplicationSupportFolder(telemetrytest::freshDir("support"));
        const struct {
            const char* what;
            const char* machineId; // null: no machine-id file
            const char* identity;
        } cases[] = {
            { "machine id", "0123456789abcdef0123456789abcdef\n", "CD517456-AB92-4EA7-9E58-CC0B1B702187" },
            { "no machine id", nullptr, "4EFD-9508-48FC-D153-759F" },
            { "malformed machine id", "not an id\n", "4EFD-9508-48FC-D153-759F" },
        };
        for (const auto& c : cases) {
            const std::string root = telemetrytest::freshDir("machine");
            // A null id leaves the fresh root without even an etc folder.
            if (c.machineId) {
                std::filesystem::create_directories(root + "/etc");
                std::ofstream(root + "/etc/machine-id") << c.machineId;
            }
            host::setMachineRoot(root);
            // Cleared for each case, so inits[0] belongs to this case's manager.
            libraryCalls() = {};
            TelemetryManager manager;
            // Client, hardware and event identity share one rule: the machine-id UUID when the
            // file holds a valid id, otherwise the fingerprint.
            ASSERT_EQ(libraryCalls().inits.size(), 1u) << c.what;
            EXPECT_EQ(libraryCalls().inits[0][0], c.identity) << c.what << ": client";
            EXPECT_EQ(libraryCalls().inits[0][1], c.identity) << c.what << ": hardware";
            EXPECT_EQ(TelemetryHelpers::generateClientID().toStdString(), c.identity) << c.what << ": usage events";
        }
    });
}

TEST_F(Manager, EnvelopesOfTheManagerAndItsHandlers)
{
    TelemetryManager manager;
    auto view = std::make_shared<TelemetryViewEvent>();
    view->viewId = "A";

    // No client identifier: the manager refuses, the QML handlers still answer true.
    EXPECT_FALSE(manager.sendEvent(view));
    EXPECT_FALSE(manager.sendEvent(std::vector<TelemetryEvent::Ptr> {}));
    TelemetryClickHandler click(&manager);
    EXPECT_TRUE(click.addEvent(1, 2, "w", 1));
    TelemetryInstallingFirmwareCompleteHandler installed(&manager);
    EXPECT_FALSE(installed.addEvent(TelemetryInstallingFirmwareComplete::Success));
    EXPECT_TRUE(sent().empty());

    manager.setClientID("CID");
    manager.setPackageID("PKG");
    manager.setCurrentSerial("SER");
    manager.setVid(0x174C);
    manager.setPid(0x2362);
    manager.setSpentTime(77);
    // With an identifier set, an empty list succeeds but sends nothing, while a list holding only
    // null fails.
    EXPECT_TRUE(manager.sendEvent(std::vector<TelemetryEvent::Ptr> {}));
    EXPECT_FALSE(manager.sendEvent(std::vector<TelemetryEvent::Ptr> { nullptr }));
    EXPECT_TRUE(sent().empty());
    // The null entry is skipped, and the view goes out alone in the payload.
    EXPECT_TRUE(manager.sendEvent(std::vector<TelemetryEvent::Ptr> { nullptr, view }));
    // Entries carry both time stamps and the application version; a view is activity 4, a click 3,
    // a user action 5 and a firmware result 6, as the expected texts show.
    const std::string viewA = R"({"activity_id":4,"activity_ts":TS,"app_version":"1.4.0.53","timestamp":TS,)"
                              R"("view_id":"A"})";
    EXPECT_EQ(sent(), (std::vector<std::string> { kHeader + R"("payload":[)" + viewA + "]}" }));

    const struct {
        int button;
        const char* type;
    } buttons[] = { { 1, "left-click" }, { 2, "right-click" }, { 4, "click" }, { 0, "click" } };
    // Button 1 maps to left-click and 2 to right-click; the other values tried, 4 and 0, give
    // plain click, and negative coordinates pass through.
    for (const auto& b : buttons) {
        EXPECT_TRUE(click.addEvent(-3, 40, "okButton", b.button));
        EXPECT_EQ(sent(),
            (std::vector<std::string> { kHeader
                + R"("payload":[{"activity_id":3,"activity_ts":TS,"app_version":"1.4.0.53","event_type":")" + b.type
                + R"(","timestamp":TS,"widget_name":"okButton","x_coord":-3,"y_coord":40}]})" }))
            << b.button;
    }

    TelemetryUserActionHandler action(&manager);
    // The user action carries the package id and serial set on the manager earlier.
    EXPECT_TRUE(action.addEvent("Page", "retry"));
    EXPECT_EQ(sent(),
        (std::vector<std::string> { kHeader
            + R"("payload":[{"activity_id":5,"activity_ts":TS,"app_version":"1.4.0.53","pellor_package_id":"PKG",)"
              R"("serial_number":"SER","timestamp":TS,"user_action_name":"retry","view_id":"Page"}]})" }));

    // The firmware result takes the spent time as complete_time_sec, and vid and pid as upper-case
    // hex text: 0x174C and 0x2362.
    EXPECT_TRUE(installed.addEvent(TelemetryInstallingFirmwareComplete::Fail));
    EXPECT_EQ(sent(),
        (std::vector<std::string> { kHeader
            + R"("payload":[{"activity_id":6,"activity_ts":TS,"app_version":"1.4.0.53","complete_time_sec":77,)"
              R"("pellor_package_id":"PKG","pid":"0x2362","serial_number":"SER","status":"Fail","timestamp":TS,)"
              R"("vid":"0x174C"}]})" }));
}

TEST_F(Manager, ViewHandlerPairsEnterWithTheExitOfThePageBefore)
{
    TelemetryManager manager;
    manager.setClientID("CID");
    TelemetryViewHandler views(&manager);
    const auto viewEvent = [](const char* id, const char* state) {
        return std::string(R"({"activity_id":4,"activity_ts":TS,"app_version":"1.4.0.53","timestamp":TS,)")
            + (*id ? std::string(R"("view_id":")") + id + "\"," : std::string()) + R"("view_state":")" + state + "\"}";
    };
    // An empty identifier: an enter without a view, and the next call is a first one again.
    EXPECT_TRUE(views.addEvent(""));
    EXPECT_EQ(sent(), (std::vector<std::string> { kHeader + R"("payload":[)" + viewEvent("", "enter") + "]}" }));
    EXPECT_TRUE(views.addEvent("A"));
    EXPECT_EQ(sent(), (std::vector<std::string> { kHeader + R"("payload":[)" + viewEvent("A", "enter") + "]}" }));
    // Repeating the current page is refused and sends nothing.
    EXPECT_FALSE(views.addEvent("A"));
    EXPECT_TRUE(sent().empty());
    // Moving to B sends one envelope: B's enter first, then A's exit.
    EXPECT_TRUE(views.addEvent("B"));
    EXPECT_EQ(sent(),
        (std::vector<std::string> {
            kHeader + R"("payload":[)" + viewEvent("B", "enter") + "," + viewEvent("A", "exit") + "]}" }));
    // B is now the current page, so repeating it is refused too.
    EXPECT_FALSE(views.addEvent("B"));
}

TEST_F(Manager, HandlersOfADestroyedManagerDoNothing)
{
    // Allocated on the heap so that it can be deleted while the handlers still exist.
    auto* manager = new TelemetryManager;
    manager->setClientID("CID");
    TelemetryClickHandler click(manager);
    TelemetryViewHandler views(manager);
    TelemetryUserActionHandler action(manager);
    TelemetryInstallingFirmwareCompleteHandler installed(manager);
    delete manager;
    // Each handler answers false once the manager is gone, including the click handler that
    // answered true without an identifier.
    EXPECT_FALSE(click.addEvent(1, 1, "w", 1));
    EXPECT_FALSE(views.addEvent("A"));
    EXPECT_FALSE(action.addEvent("A", "b"));
    EXPECT_FALSE(installed.addEvent(TelemetryInstallingFirmwareComplete::Success));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Manager, WrapperReshapesTheEnvelopeForTheLibrarysMode)
{
    FennixWrapper wrapper;
    const QJsonObject envelope = QJsonDocument::fromJson(R"({"header":{"client_id":"C"},)"
                                                         R"("payload":[{"a":1,"app_version":"old"},5,"s"]})")
                                     .object();
    // With setUsingKinesis on, every payload entry becomes an object with app_version overwritten
    // and activity_ts added, so 5 and "s" become objects of just those two keys.
    wrapper.send(envelope);
    // One time for the whole envelope.
    const QJsonArray streamed = QJsonDocument::fromJson(QByteArray::fromStdString(libraryCalls().sends.at(0).second))
                                    .object()
                                    .value("payload")
                                    .toArray();
    ASSERT_EQ(streamed.size(), 3);
    EXPECT_EQ(streamed[0].toObject().value("activity_ts"), streamed[2].toObject().value("activity_ts"));
    // With it off, the payload stays as given and app_version goes into optional_headers instead,
    // merged with any headers the envelope already has.
    Telemetry::setUsingKinesis(false);
    wrapper.send(envelope);
    QJsonObject withHeaders = envelope;
    withHeaders.insert("optional_headers", QJsonObject { { "h", "v" } });
    wrapper.send(withHeaders);
    // sent() yields all three sends, the first included, in the order they were made.
    EXPECT_EQ(sent(),
        (std::vector<std::string> {
            R"({"header":{"client_id":"C"},"payload":[{"a":1,"activity_ts":TS,"app_version":"1.4.0.53"},)"
            R"({"activity_ts":TS,"app_version":"1.4.0.53"},{"activity_ts":TS,"app_version":"1.4.0.53"}]})",
            R"({"header":{"client_id":"C"},"optional_headers":{"app_version":"1.4.0.53"},)"
            R"("payload":[{"a":1,"app_version":"old"},5,"s"]})",
            R"({"header":{"client_id":"C"},"optional_headers":{"app_version":"1.4.0.53","h":"v"},)"
            R"("payload":[{"a":1,"app_version":"old"},5,"s"]})" }));
}

namespace {

// Runs the wrapper's flush on a store prepared by `prepare`; returns its clock time, standard output and
// standard error.
struct FlushRun {
    // Time from just before the flush to its return, as read from Clock::steadyNow.
    std::chrono::nanoseconds took;
    std::string out;
    std::string err;
};

// A stream table with `rows` rows, and no others, in the store at `path`.
void makeStore(const std::string& path, int rows)
{
    // The parent folder is created first; sqlite3_open does not create folders.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 10000); // the flush may be reading it
    // Creating only if absent and then deleting leaves exactly `rows` rows even in an existing
    // store, as when the unstick thread empties it.
    sqlite3_exec(db,
        "CREATE TABLE IF NOT EXISTS KinesisTelemetryEvent(id INTEGER PRIMARY KEY, payload TEXT);"
        "DELETE FROM KinesisTelemetryEvent",
        nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i)
        sqlite3_exec(db, "INSERT INTO KinesisTelemetryEvent(payload) VALUES('{}')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

FlushRun flushWith(const std::function<void(const std::string& path)>& prepare)
{
    const std::string dir = telemetrytest::freshDir("flush");
    const std::string path = dir + "/Telemetry/Pellor.db";
    Telemetry::setDatabaseDirectoryPath(dir);
    prepare(path);
    // Capturing starts before the clock, so everything the flush prints is caught.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = Talvo::Clock::steadyNow();
    // A flush that ignored its deadline would poll for ever: once it has run a minute, its store gets an
    // empty stream table, so that such a flush ends and fails its bounds instead of hanging.
    std::atomic<bool> returned { false };
    std::thread unstick([&] {
        while (!returned && Talvo::Clock::steadyNow() - start < std::chrono::minutes(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned)
            makeStore(path, 0);
    });
    FennixWrapper::flush();
    FlushRun run { Talvo::Clock::steadyNow() - start, "", "" };
    // Set only after the duration is taken; the thread leaves at its next 1 ms check and is joined
    // before the captures are read.
    returned = true;
    unstick.join();
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

} // namespace

TEST_F(Manager, FlushWaitsForAnEmptyStreamTableAtMostTenSeconds)
{
    FennixWrapper wrapper; // the library is set up
    // Only the flush's own sleeps move the stepped clock: its time and its count of polls are exact,
    // however long a loaded machine takes over each poll of the store.
    Talvo::ScopedSteppedClock stepped;
    const FlushRun empty = flushWith([](const std::string& path) { makeStore(path, 0); });
    // The library's own flush is called once, even with an empty table.
    EXPECT_EQ(libraryCalls().flushes, 1);
    EXPECT_EQ(empty.err, "Count of telemetry records is 0 ( 0 )\n");
    // An empty table ends the wait at the first poll, without a single sleep on the stepped clock.
    EXPECT_EQ(empty.took, std::chrono::seconds(0));

    // A poll every half second from the start; the one at ten seconds is the last: 21 polls.
    const FlushRun stuck = flushWith([](const std::string& path) { makeStore(path, 3); });
    // Three rows never drain, so polls run at 0, 0.5, … 10 seconds: 10 / 0.5 + 1 = 21.
    EXPECT_EQ(stuck.took, std::chrono::seconds(10));
    EXPECT_EQ(count(stuck.err, "Count of telemetry records is 3 ( 3 )\n"), 21u);

    const FlushRun noTable = flushWith([](const std::string&) {});
    EXPECT_EQ(noTable.took, std::chrono::seconds(10));
    // A missing table is polled on the same schedule, with its error on standard output rather
    // than standard error.
    EXPECT_EQ(count(noTable.out, "sqlite rrequest process error: no such table: KinesisTelemetryEvent\n"), 21u);

    // A folder where the store goes: the library refuses the path; one line, no wait.
    const FlushRun folder = flushWith([](const std::string& path) { std::filesystem::create_directories(path); });
    EXPECT_EQ(folder.took, std::chrono::seconds(0));
    // Only one such line, so a refused path is not retried.
    EXPECT_EQ(count(folder.err, "FennixWrapper | getDatabaseFilePath | "), 1u) << folder.err;
}
