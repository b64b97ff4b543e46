/*
 * Tests how the telemetry client stores supplied configuration, which defaults it starts with, and
 * how it refuses bad identifiers, unknown keys and an empty database directory. They also cover
 * whether a reader can see a set-up that is only partly applied, and how the C entry points
 * TelemetryInit and TelemetrySend react to repeated inits, text that is not JSON, and refused
 * events. Tests that create the processor singletons or the client instance run inside
 * runIsolated, so the state each one leaves behind stays in its own process. Every set-up passes a
 * fresh directory, because set-up refuses an empty one.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "ConfigCheckUtility.h"
#include "Telemetry.h"
#include "TelemetryClient.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"

using namespace Telemetry;
using telemetrytest::freshDir;
using telemetrytest::runIsolated;

namespace {

// Every property key is this prefix followed by the short name used in the tables below.
const std::string kPrefix = "com.mirrane.telemetry.client.";

// Gives a set-up the database directory it requires. The test then adds the one key it examines.
Json::Value configWithDirectory(const std::string& dir)
{
    Json::Value config(Json::objectValue);
    config[kPrefix + "database.directory.path"] = dir;
    return config;
}

// The client signals refusals by throwing C strings. The thrown text is returned, and the
// placeholder is returned when f throws nothing. Exceptions of any other type propagate to the
// test.
std::string cstringException(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "(no C string exception)";
}

} // namespace

TEST(TelemetryConfiguration, SuppliedValuesAreStoredByTheirRules)
{
    // Set-up creates the processor singletons: one process for this test.
    runIsolated([&] {
        // Each case lists a supplied value and what getProperties returns afterwards. Some rows
        // illustrate the rules. A batch size of 1000 is capped to 500, while 0, -7 and the string
        // "50" fall back to the default 100. 2147483648 exceeds int range, so event.retry.max
        // stays 5. 1000.5 is not whole and gives 600000, while 1000.0 is accepted. Non-boolean
        // values for kinesis, enabled and sendOverCellular leave their defaults. A retry factor of
        // 1.3 comes back as the nearest single-precision float, widened to double.
        const struct {
            const char* key;
            Json::Value supplied;
            Json::Value stored;
        } cases[] = {
            { "periodic.interval.milliseconds", 1000, 1000 },
            { "processorMode", "periodic_batched", "periodic_batched" },
            { "batched.event.size", 1000, 500 },
            { "batched.event.size", 500, 500 },
            { "batched.event.size", 499, 499 },
            { "batched.event.size", 0, 100 },
            { "batched.event.size", -7, 100 },
            { "batched.event.size", "50", 100 },
            { "volume.batch.threshold", 501, 500 },
            { "ascapable.processor.queue.size", 1000, 1000 }, // no cap
            { "num.threads", 2, 2 },
            { "num.threads", true, 4 },
            { "event.retry.max", Json::Value(Json::Int64(2147483648LL)), 5 },
            { "retry.failed.interval", 1000.5, 600000 },
            { "retry.failed.threshold", 1000.0, 1000 },
            { "processorMode", "", "periodic_batched" },
            { "processorMode", "nothing_of_ours", "nothing_of_ours" },
            { "kinesis", "true", false },
            { "kinesis", true, true },
            { "enabled", 0, true },
            { "enabled", false, false },
            { "sendOverCellular", "no", true },
            { "network.retry.factor", 2, 2.0 },
            { "network.retry.factor", 1.3, 1.2999999523162842 },
            { "network.retry.factor", "x", 1.5 },
            { "environment", "", "test" },
            { "environment", 5, "test" },
            { "environment", "prod", "prod" },
            { "log.level", 3, "info" },
            { "log.file.count.max", "", "10" },
            { "log.file.size.max", Json::Value(), "26214400" },
            { "module_version", "1.2", "1.2" },
            { "module_version", Json::Value(), "" },
        };
        // One client and one directory serve every case. Each set-up supplies only the directory
        // and the key under test.
        const std::string dir = freshDir("config-table");
        TelemetryClient client("client", "hardware", "Pellor");
        for (const auto& c : cases) {
            Json::Value config = configWithDirectory(dir);
            config[kPrefix + c.key] = c.supplied;
            client.setup(config);
            const Json::Value stored = client.getProperties()[kPrefix + c.key];
            // Type and value are checked separately, so a value stored with the right content but
            // another JSON type fails with its own message.
            EXPECT_EQ(stored.type(), c.stored.type()) << c.key << " supplied " << jsonToString(c.supplied);
            EXPECT_TRUE(stored == c.stored)
                << c.key << " supplied " << jsonToString(c.supplied) << " stored " << jsonToString(stored);
        }
    });
}

TEST(TelemetryConfiguration, DefaultsOfANewClient)
{
    // No set-up has run, so these values come from the constructor and the client's built-in
    // defaults alone.
    TelemetryClient client("client", "hardware", "Pellor");
    const Json::Value p = client.getProperties();
    const struct {
        const char* key;
        Json::Value value;
    } defaults[] = {
        { "client_id", "client" },
        { "hardware_id", "hardware" },
        { "request_type", "Pellor" },
        { "log.level", "info" },
        { "log.file.count.max", "10" },
        { "log.file.size.max", "26214400" },
        { "enabled", true },
        { "environment", "test" },
        { "sendOverCellular", true },
        { "processorMode", "periodic_batched" },
        { "ascapable.processor.queue.size", 500 },
        { "batched.event.size", 100 },
        { "periodic.interval.milliseconds", 900000 },
        { "volume.batch.threshold", 100 },
        { "network.retry.max", 3 },
        { "network.retry.factor", 1.5 },
        { "file.retry.max", "5" },
        { "retry.failed.interval", 600000 },
        { "retry.failed.threshold", 100 },
        { "event.retry.max", 5 },
        { "num.threads", 4 },
        { "kinesis", false },
        { "database.directory.path", "" },
    };
    // Indexing a missing key yields a null value, so an absent default fails the comparison
    // instead of throwing.
    for (const auto& d : defaults)
        EXPECT_TRUE(p[kPrefix + d.key] == d.value) << d.key << " is " << jsonToString(p[kPrefix + d.key]);
    // These keys have no default entry at all, unlike the others, which are present from
    // construction.
    EXPECT_FALSE(p.isMember(kPrefix + "module_version"));
    EXPECT_FALSE(p.isMember(kPrefix + "numOfRedirects"));
    EXPECT_FALSE(p.isMember(kPrefix + "allowRedirects"));
}

TEST(TelemetryConfiguration, EmptyIdentifiersAreRefusedInOrder)
{
    const struct {
        const char* client;
        const char* hardware;
        const char* requestType;
        const char* text;
    } cases[] = {
        { "", "", "", "Client Id is empty" },
        { "c", "", "", "Hardware Id is empty" },
        { "c", "h", "", "Empty requestType." },
    };
    // The identifiers are checked in order: client, hardware, then request type. Only the first
    // empty one is reported, even when all three are empty.
    for (const auto& c : cases)
        EXPECT_EQ(cstringException([&] { TelemetryClient(c.client, c.hardware, c.requestType); }), c.text);
}

TEST(TelemetryConfiguration, KeyWithoutRuleStopsTheSetUpThere)
{
    // Set-up creates the processor singletons: one process for this test.
    runIsolated([&] {
        // Some of these keys do appear among the defaults, yet a set-up may not change them. The
        // last one is a misspelling of "enabled".
        const char* refused[] = { "client_id", "hardware_id", "request_type", "file.retry.max", "numOfRedirects",
            "allowRedirects", "enabeld" };
        const std::string dir = freshDir("config-refused");
        for (const char* name : refused) {
            TelemetryClient client("client", "hardware", "Pellor");
            // Keys apply in ascending order: "volume..." comes after every refused key.
            Json::Value config(Json::objectValue);
            config[kPrefix + "batched.event.size"] = 7;
            config[kPrefix + name] = "x";
            config[kPrefix + "volume.batch.threshold"] = 9;
            config[kPrefix + "database.directory.path"] = dir;
            EXPECT_THROW(client.setup(config), std::out_of_range) << name;
            const Json::Value p = client.getProperties();
            // Keys differ only after the shared prefix. For "client_id", 'c' sorts after 'b', so
            // the batch size of 7 is applied before the throw. For "allowRedirects", 'a' sorts
            // before 'b', so the set-up stops while the batch size is still 100.
            const int batchedBefore = std::string(name) > "batched.event.size" ? 7 : 100;
            EXPECT_EQ(p[kPrefix + "batched.event.size"].asInt(), batchedBefore) << name;
            // "volume.batch.threshold" sorts after every refused name, so it is never reached and
            // keeps its default of 100.
            EXPECT_EQ(p[kPrefix + "volume.batch.threshold"].asInt(), 100) << name;
        }
    });
}

TEST(TelemetryConfiguration, EmptyDatabaseDirectoryIsRefusedAndLeavesTheStreamFlag)
{
    // Set-up creates the processor singletons: one process for this test.
    runIsolated([&] {
        TelemetryClient client("client", "hardware", "Pellor");
        // The stream flag is global, so it is cleared first. Otherwise the assertion after the
        // refusal would reflect an earlier state.
        setUsingKinesis(false);
        Json::Value config(Json::objectValue);
        config[kPrefix + "kinesis"] = true;
        config[kPrefix + "database.directory.path"] = "";
        EXPECT_EQ(cstringException([&] { client.setup(config); }),
            "Database directory field is required but found empty/invalid. Please provide value to database "
            "directory field in configuration.");
        // The refusal comes before the global flag is switched, yet the stored property below
        // already reads true.
        EXPECT_FALSE(isUsingKinesis());
        EXPECT_TRUE(client.getProperties()[kPrefix + "kinesis"].asBool());

        const std::string dir = freshDir("config-stream");
        config[kPrefix + "database.directory.path"] = dir;
        // With a directory present, the same configuration now sets the global flag and the
        // directory path.
        client.setup(config);
        EXPECT_TRUE(isUsingKinesis());
        EXPECT_EQ(getDatabaseDirectoryPath(), dir);
    });
}

TEST(TelemetryConfiguration, ReadersNeverSeeHalfASetUp)
{
    // Set-up creates the processor singletons: one process for this test.
    runIsolated([&] {
        const std::string dir = freshDir("config-race");
        TelemetryClient client("client", "hardware", "Pellor");
        std::atomic<bool> done { false };
        std::atomic<int> mismatches { 0 };
        // The reader compares the two keys in every snapshot. The writer always sets them to equal
        // values, so any difference means a snapshot caught a set-up partway through.
        std::thread reader([&] {
            while (!done.load()) {
                const Json::Value p = client.getProperties();
                if (p[kPrefix + "batched.event.size"] != p[kPrefix + "volume.batch.threshold"])
                    mismatches.fetch_add(1);
            }
        });
        for (int i = 1; i <= 300; ++i) {
            Json::Value config = configWithDirectory(dir);
            // For i from 1 to 299 this gives 101 to 399, and for i = 300 it gives 100. Every value
            // stays under the 500 cap, so both keys store exactly what was supplied.
            config[kPrefix + "batched.event.size"] = 100 + i % 300;
            config[kPrefix + "volume.batch.threshold"] = 100 + i % 300;
            client.setup(config);
        }
        done = true;
        reader.join();
        EXPECT_EQ(mismatches.load(), 0);
    });
}

TEST(TelemetryClientEntryPoints, SecondInitKeepsTheIdentifiersAndAppliesTheConfiguration)
{
    const std::string dir = freshDir("second-init");
    // TelemetryInit creates a process-wide instance, so the test runs in its own process.
    runIsolated([&] {
        const std::string first = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir
            + "\",\"com.mirrane.telemetry.client.environment\":\"prod\"}";
        TelemetryInit("client-1", "hardware-1", "Pellor", first.c_str());
        TelemetryClient* client = TelemetryClient::getInstance();
        ASSERT_NE(client, nullptr);

        const std::string second = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir
            + "\",\"com.mirrane.telemetry.client.environment\":\"dogfood\"}";
        testing::internal::CaptureStderr();
        // A second init with different identifiers is logged and skipped, but its configuration is
        // still applied: the environment changes from prod to dogfood below.
        TelemetryInit("client-2", "hardware-2", "Other", second.c_str());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("TelemetryClient | init | Telemetry client has already been initialized, skipping "
                           "initialization attempt.\n"),
            std::string::npos);
        // The instance is not replaced, so the earlier pointer stays valid.
        EXPECT_EQ(TelemetryClient::getInstance(), client);
        const Json::Value p = client->getProperties();
        EXPECT_EQ(p[kPrefix + "client_id"].asString(), "client-1");
        EXPECT_EQ(p[kPrefix + "hardware_id"].asString(), "hardware-1");
        EXPECT_EQ(p[kPrefix + "request_type"].asString(), "Pellor");
        EXPECT_EQ(p[kPrefix + "environment"].asString(), "dogfood");
    });
}

TEST(TelemetryClientEntryPoints, ConfigurationThatIsNotJsonStopsAtTheDirectory)
{
    const std::string dir = freshDir("not-json");
    runIsolated([&] {
        // A text nested deeper than the reader goes counts as one that is not JSON, as far as its directory.
        const std::string tooDeep = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir
            + "\",\"x\":" + std::string(1500, '[') + std::string(1500, ']') + "}";
        // A plain non-JSON text and a text nested too deeply both fail the same way: no directory
        // is read, and the empty-directory refusal is thrown.
        for (const std::string& text : { std::string("not json at all"), tooDeep }) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(cstringException([&] { TelemetryInit("c", "h", "Pellor", text.c_str()); }),
                "Database directory field is required but found empty/invalid. Please provide value to database "
                "directory field in configuration.");
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("Database Path Can not be empty\n"), std::string::npos);
        }
        const std::string config = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir + "\"}";
        // The two failed inits above still left an instance. An empty client id therefore passes,
        // and only the directory from this configuration is applied.
        EXPECT_EQ(
            cstringException([&] { TelemetryInit("", "h", "Pellor", config.c_str()); }), "(no C string exception)")
            << "the client exists already: the identifiers are not looked at again";
        EXPECT_EQ(getDatabaseDirectoryPath(), dir);
    });
}

TEST(TelemetryClientEntryPoints, SendRefusalsAreLoggedOnly)
{
    const std::string dir = freshDir("send-refusals");
    runIsolated([&] {
        testing::internal::CaptureStderr();
        // Before any init, the send logs that no instance exists, and the flush adds nothing, so
        // exactly one line is expected for both.
        TelemetrySend("Pellor", "{\"payload\":[{\"e\":1}]}");
        TelemetryFlush();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Couldn't find TelemetryClient instance. Initialize the Telemetry Client First\n")
            << "a send without a client logs nothing";

        const std::string config = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir + "\"}";
        TelemetryInit("c", "h", "Pellor", config.c_str());
        // The nesting sits inside an event of the payload, so it fails at the event reader, not at
        // the configuration reader.
        const std::string tooDeep = "{\"payload\":[{\"e\":" + std::string(1500, '[') + std::string(1500, ']') + "}]}";
        // Each text with the one line it logs: none for a text that is stored.
        const struct {
            const char* json;
            const char* line;
        } refusals[] = {
            { "{", "Not a valid JSON. Event not processed.\n" },
            // Nested deeper than the reader goes: refused like any text it cannot read, never raised to C.
            { tooDeep.c_str(), "Not a valid JSON. Event not processed.\n" },
            // Strings and keys may hold anything a comment starts with.
            { "{\"payload\":[{\"u/rl\":\"a/b\",\"c//\":\"//x\",\"d/*\":\"/* y */\"}]}", "" },
            // Events are read strictly: a comment would be stored with them, trailing text lost.
            { "{\"payload\":[{\"e\":1} // note\n]}", "Not a valid JSON. Event not processed.\n" },
            { "/* note */{\"payload\":[{\"e\":1}]}", "Not a valid JSON. Event not processed.\n" },
            { "{\"payload\":[{\"e\":1}]} trailing", "Not a valid JSON. Event not processed.\n" },
            { "{\"payload\":[]}", "Payload is empty, ignoring the event.\n" },
            { "{\"other\":1}", "Payload is empty, ignoring the event.\n" },
            { "[1,2]", "Payload is empty, ignoring the event.\n" },
        };
        // Each send's stderr is captured alone, so a stored text must log nothing at all.
        for (const auto& r : refusals) {
            testing::internal::CaptureStderr();
            TelemetrySend("Pellor", r.json);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line) << r.json;
        }
        TelemetryClientDatabase store;
        ASSERT_TRUE(store.Open(getDatabaseFilePath("Pellor")));
        // The third argument false reads the data-collection table, which the client uses here
        // because the stream flag is off. Of all the texts above, only the one whose strings look
        // like comments was stored.
        const std::vector<Event> stored = store.fetch("not_processed", 100, false);
        ASSERT_EQ(stored.size(), 1u);
        // The stored payload is the payload array, written compactly with the object's keys in
        // sorted order.
        EXPECT_EQ(stored[0].payload, "[{\"c//\":\"//x\",\"d/*\":\"/* y */\",\"u/rl\":\"a/b\"}]");

        const std::string disabled = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir
            + "\",\"com.mirrane.telemetry.client.enabled\":false}";
        // A repeated init still applies its configuration, so this one disables the client.
        TelemetryInit("c", "h", "Pellor", disabled.c_str());
        testing::internal::CaptureStderr();
        TelemetrySend("Pellor", "{\"payload\":[{\"e\":1}]}");
        // Even a null request type gets the disabled line, so the enabled check runs before the
        // request type or text is examined.
        TelemetrySend(nullptr, "{\"payload\":[]}");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Telemetry client disabled by configuration.  Event not processed.\n"
            "Telemetry client disabled by configuration.  Event not processed.\n");
    });
}
