/*
 * Tests the SQLite event store behind TelemetryClientDatabase. The tests check that opening
 * creates both tables at schema version 3 and replaces other versions. Garbage files and files
 * that fail the integrity check are recreated, while a file that is only unreadable, read-only or
 * locked is kept. The tests also cover stream and data-collection inserts, fetches, status
 * updates, deletes and formatted queries. The fixture gives each test a fresh directory and the
 * file path for request type "Pellor", and switches the global stream flag on. prepareFile and
 * rawCount reach the same file through separate SQLiteCpp connections, imitating another build's
 * file and checking the result independently of the store.
 */
#include <fstream>
#include <linux/capability.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <sqlite3.h>

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include "Clock.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"

using namespace Telemetry;

namespace {

// Each test starts with no file at path. A test that calls prepareFile gets a version-stamped file
// holding one row per table.
class EventStore : public testing::Test {
protected:
    void SetUp() override
    {
        setDatabaseDirectoryPath(telemetrytest::freshDir("store"));
        path = getDatabaseFilePath("Pellor");
        // With the stream flag on, inserts go to KinesisTelemetryEvent. TearDown switches it off
        // again because the flag is global and would carry over to later tests.
        setUsingKinesis(true);
    }
    void TearDown() override { setUsingKinesis(false); }

    // Writes a file at a given schema version holding one row in each table, as another build would.
    void prepareFile(int version)
    {
        // OPEN_CREATE makes the file; the test removes any earlier copy first. The raw connection
        // closes when it leaves scope, so the store opens afterwards without contention.
        SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        raw.exec("CREATE TABLE KinesisTelemetryEvent(id INTEGER PRIMARY KEY, request_type TEXT, payload TEXT, "
                 "status TEXT)");
        raw.exec("CREATE TABLE TelemetryEvent(id INTEGER PRIMARY KEY, request_type TEXT, payload TEXT, status TEXT, "
                 "optional_headers TEXT)");
        raw.exec("INSERT INTO KinesisTelemetryEvent VALUES(1,'Pellor','{}','not_processed')");
        raw.exec("INSERT INTO TelemetryEvent VALUES(1,'Pellor','[{}]','not_processed','')");
        raw.exec("PRAGMA user_version = " + std::to_string(version));
    }

    // A separate read-only connection counts the rows actually on disk, whatever state the store's
    // own connection is in.
    int rawCount(const char* table)
    {
        SQLite::Database raw(path, SQLite::OPEN_READONLY);
        return raw.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    }

    std::string path;
};

// Reduces fetched rows to their ids, in fetch order, for comparison against an expected list.
std::vector<int> idsOf(const std::vector<Event>& rows)
{
    std::vector<int> ids;
    for (const Event& e : rows)
        ids.push_back(e.id);
    return ids;
}

} // namespace

TEST_F(EventStore, NewFileGetsBothTablesAtVersion3)
{
    TelemetryClientDatabase store;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.Open(path));
    const std::string log = testing::internal::GetCapturedStderr();
    // A new file reads as version 0, which is logged once before the tables are created.
    EXPECT_EQ(log, "TelemetryClientDatabase | upgradeDatabaseVersion | version - 0\n");
    store.Close();

    SQLite::Database raw(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("PRAGMA user_version").getInt(), 3);
    const struct {
        const char* table;
        const char* columns;
    } tables[] = {
        { "KinesisTelemetryEvent", "id INTEGER 1 1|request_type TEXT 0 0|payload TEXT 1 0|status TEXT 0 0|" },
        { "TelemetryEvent",
            "id INTEGER 1 1|request_type TEXT 0 0|payload TEXT 1 0|status TEXT 0 0|optional_headers TEXT 0 0|" },
    };
    for (const auto& t : tables) {
        SQLite::Statement info(raw, std::string("PRAGMA table_info(") + t.table + ")");
        std::string columns;
        while (info.executeStep())
            columns += info.getColumn(1).getString() + " " + info.getColumn(2).getString() + " "
                + std::to_string(info.getColumn(3).getInt()) + " " + std::to_string(info.getColumn(5).getInt()) + "|";
        EXPECT_EQ(columns, t.columns) << t.table;
    }
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The store restricts the file to its owner, with read and write permission only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventStore, OtherVersionsAreReplacedByEmptyTables)
{
    const struct {
        int version;
        int rowsLeft;
        const char* log;
    } cases[] = {
        { 2, 0, "TelemetryClientDatabase | upgradeDatabaseVersion | version - 2\n" },
        { 4, 0, "TelemetryClientDatabase | upgradeDatabaseVersion | version - 4\n" },
        { 3, 1, "" },
    };
    for (const auto& c : cases) {
        // Each case needs a file without tables, because prepareFile's CREATE TABLE would fail on
        // existing ones.
        std::remove(path.c_str());
        prepareFile(c.version);
        TelemetryClientDatabase store;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(store.Open(path)) << c.version;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.version;
        // The true and false arguments read the stream table and the data-collection table.
        // Versions 2 and 4 come back empty, while version 3 keeps its one row in each.
        EXPECT_EQ(store.fetch("not_processed", 10, true).size(), static_cast<size_t>(c.rowsLeft)) << c.version;
        EXPECT_EQ(store.fetch("not_processed", 10, false).size(), static_cast<size_t>(c.rowsLeft)) << c.version;
        EXPECT_EQ(store.GetDatabaseVersion(), 3) << c.version;
    }
}

TEST_F(EventStore, GarbageFileIsReplacedOnTheThirdAttempt)
{
    {
        std::ofstream out(path, std::ios::trunc);
        // About six kilobytes of text fills a file that SQLite cannot read as a database.
        for (int i = 0; i < 200; ++i)
            out << "this is not a database file. ";
    }
    TelemetryClientDatabase store;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.Open(path));
    const std::string log = testing::internal::GetCapturedStderr();
    // The log shows the retries escalating: first the journal is deleted, then the file itself,
    // before the third attempt succeeds.
    EXPECT_NE(log.find("SqliteDatabase | Open | ERROR: open of " + path + " failed, deleting journal and retrying\n"),
        std::string::npos);
    EXPECT_NE(log.find("SqliteDatabase | Open | ERROR: open of " + path + " failed, deleting and retrying\n"),
        std::string::npos);
    EXPECT_EQ(log.find("FATAL"), std::string::npos);
    // The recreated file is empty and usable: the insert below lands as one row.
    EXPECT_EQ(store.count("not_processed"), 0);
    store.insert("Pellor", "[{\"a\":1}]", "");
    EXPECT_EQ(store.count("not_processed"), 1);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventStore, FileFailingTheIntegrityCheckIsCreatedAnew)
{
    // Readable, at the right version, but an index that no longer matches its table.
    prepareFile(3);
    {
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        raw.exec("CREATE TABLE junk(a TEXT)");
        raw.exec("CREATE INDEX junk_a ON junk(a)");
        raw.exec("INSERT INTO junk VALUES('1'),('2'),('3')");
        // writable_schema permits editing sqlite_master. Declaring the index DESC makes its stored
        // order disagree with the table's, which the integrity check detects.
        raw.exec("PRAGMA writable_schema=ON");
        raw.exec("UPDATE sqlite_master SET sql='CREATE INDEX junk_a ON junk(a DESC)' WHERE name='junk_a'");
    }
    TelemetryClientDatabase store;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.Open(path));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SqliteDatabase | Init | ERROR: database integrity check failed\n"), std::string::npos);
    EXPECT_NE(log.find("SqliteDatabase | Open | ERROR: open of " + path + " failed, deleting and retrying\n"),
        std::string::npos);
    store.Close();
    EXPECT_EQ(rawCount("KinesisTelemetryEvent"), 0);
    SQLite::Database raw(path, SQLite::OPEN_READONLY);
    // The junk table is gone too, so the whole file was replaced, not only the event tables.
    EXPECT_FALSE(raw.tableExists("junk"));
}

namespace {

// A connection on which only reading the schema version fails.
class VersionUnreadable : public TelemetryClientDatabase {
protected:
    // The base configuration runs first. The authorizer is then installed on the same handle, so
    // it applies to every statement that follows, including the version read inside Open.
    void ConfigureDatabaseConnection() override
    {
        TelemetryClientDatabase::ConfigureDatabaseConnection();
        sqlite3_set_authorizer(
            database->getHandle(),
            [](void*, int action, const char* name, const char* value, const char*, const char*) {
                const bool versionRead
                    = action == SQLITE_PRAGMA && std::string(name) == "user_version" && value == nullptr;
                return versionRead ? SQLITE_DENY : SQLITE_OK;
            },
            nullptr);
    }
};

} // namespace

TEST_F(EventStore, UnreadableVersionIsNotVersionZero)
{
    prepareFile(3);
    VersionUnreadable store;
    testing::internal::CaptureStderr();
    // A failed version read must fail Open instead of being treated as version 0. The log must
    // also mention no deletion.
    EXPECT_FALSE(store.Open(path));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("deleting"), std::string::npos) << log;
    // Taken for a new file, the tables would have been dropped and made again.
    EXPECT_EQ(rawCount("KinesisTelemetryEvent"), 1);
    EXPECT_EQ(rawCount("TelemetryEvent"), 1);
}

namespace {

// Takes from this process the capability by which root writes what a file's mode forbids (from the permitted
// set too, which is what access() consults for root). Root keeps its identity, so the file stays where it is
// readable, whoever may enter the folders above it.
bool dropOverrideOfFileModes()
{
    __user_cap_header_struct header {};
    // Version 3 of the capability interface spreads the capability bits over
    // _LINUX_CAPABILITY_U32S_3 data words. CAP_TO_INDEX and CAP_TO_MASK locate the word and bit
    // for one capability.
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = CAP_TO_MASK(CAP_DAC_OVERRIDE);
    data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~bit;
    data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].permitted &= ~bit;
    // A capability removed from the permitted set cannot be regained by the process, which is why
    // the caller runs this in its own process.
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

TEST_F(EventStore, FileThatCannotBeWrittenDoesNotOpen)
{
    prepareFile(3);
    ::chmod(path.c_str(), 0444);
    // The capability drop is permanent, so it happens in an isolated process. The main test
    // process can still read the file afterwards.
    telemetrytest::runIsolated([&] {
        ASSERT_TRUE(dropOverrideOfFileModes());
        ASSERT_EQ(::access(path.c_str(), R_OK), 0) << "the file must stay readable for the fault to show";
        ASSERT_NE(::access(path.c_str(), W_OK), 0);
        TelemetryClientDatabase store;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.Open(path));
        const std::string log = testing::internal::GetCapturedStderr();
        // A read-only file fails Open with SQLite's read-only status, and the file is never
        // deleted.
        EXPECT_NE(log.find("Exception occured with status 'SQLITE_READONLY'."), std::string::npos) << log;
        EXPECT_EQ(log.find("deleting"), std::string::npos) << log;
    });
    // The row prepareFile wrote is still there, so the file was left untouched.
    EXPECT_EQ(rawCount("KinesisTelemetryEvent"), 1);
}

TEST_F(EventStore, LockedFileIsKeptWhateverTheLock)
{
    Talvo::ScopedClockFactor fast(1000.0); // the ten-second busy wait lasts 10 ms
    const struct {
        const char* begin;
        bool opens;
    } cases[] = {
        { "BEGIN IMMEDIATE", true }, // a writer lets readers in
        { "BEGIN EXCLUSIVE", false }, // nobody else may even read
    };
    for (const auto& c : cases) {
        std::remove(path.c_str());
        prepareFile(3);
        // The holder takes its lock on the file before the store opens it, and keeps the lock
        // until the rollback below.
        SQLite::Database holder(path, SQLite::OPEN_READWRITE);
        holder.exec(c.begin);
        TelemetryClientDatabase store;
        testing::internal::CaptureStderr();
        // Under an immediate lock, reading the version still works, so Open succeeds. Under an
        // exclusive lock it cannot, and Open fails after the busy wait. Neither case deletes the
        // file.
        EXPECT_EQ(store.Open(path), c.opens) << c.begin;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("deleting"), std::string::npos) << c.begin << "\n" << log;
        // The rollback releases the lock before the counts, which would otherwise be blocked by an
        // exclusive lock.
        holder.exec("ROLLBACK");
        store.Close();
        EXPECT_EQ(rawCount("KinesisTelemetryEvent"), 1) << c.begin;
        EXPECT_EQ(rawCount("TelemetryEvent"), 1) << c.begin;
    }
}

TEST_F(EventStore, StreamInsertStoresOneRowPerEventInOneTransaction)
{
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(path));
    // In stream mode, the array is split into one row per element, numbered 1 to 3 on a new file,
    // and the optional headers are stored as empty.
    store.insert("Pellor", "[{\"a\":1},{\"b\":\"x\"},{\"c\":[1,2]}]", "ignored");
    const std::vector<Event> rows = store.fetch("not_processed", 10, true);
    ASSERT_EQ(rows.size(), 3u);
    const char* payloads[] = { "{\"a\":1}", "{\"b\":\"x\"}", "{\"c\":[1,2]}" };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, static_cast<int>(i + 1));
        EXPECT_EQ(rows[i].request_type, "Pellor");
        EXPECT_EQ(rows[i].payload, payloads[i]);
        EXPECT_EQ(rows[i].status, "not_processed");
        EXPECT_EQ(rows[i].optional_headers, "");
    }

    testing::internal::CaptureStderr();
    // Text that is not JSON stores nothing and logs nothing, leaving the count at 3.
    store.insert("Pellor", "not json", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(store.count("not_processed"), 3);
}

TEST_F(EventStore, FailingRowRollsBackTheWholeInsert)
{
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(path));
    {
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        // The trigger makes only the second of the three rows fail, so any row kept afterwards
        // would show a partial commit.
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON KinesisTelemetryEvent WHEN NEW.payload LIKE '%boom%' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    testing::internal::CaptureStderr();
    store.insert("Pellor", "[{\"a\":1},{\"boom\":2},{\"c\":3}]", "");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("TelemetryClientDatabase | insert | Error occured in insertion. Exception: refused"),
        std::string::npos)
        << log;
    // Nothing from the three-event insert remains: the first row was rolled back too.
    EXPECT_EQ(store.count("not_processed"), 0);
    // No transaction is left open: the next insert commits.
    store.insert("Pellor", "[{\"d\":4}]", "");
    EXPECT_EQ(rawCount("KinesisTelemetryEvent"), 1);
}

TEST_F(EventStore, DataCollectionRowKeepsTheCallWhole)
{
    setUsingKinesis(false);
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(path));
    // In data-collection mode, each call becomes one row holding the whole array and its headers.
    store.insert("Pellor", "[{\"a\":1},{\"b\":2}]", "{\"h\":\"v\"}");
    store.insert("Pellor", "[{\"c\":3}]", "{\"h\":\"w\"}");
    store.insert("Other", "[{\"d\":4}]", "{\"h\":\"v\"}");
    store.insert("Pellor", "[{\"e\":5}]", "{\"h\":\"v\"}");
    const std::vector<Event> rows = store.fetch("not_processed", 10, false);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].payload, "[{\"a\":1},{\"b\":2}]");
    EXPECT_EQ(rows[0].optional_headers, "{\"h\":\"v\"}");
    EXPECT_EQ(store.count("not_processed"), 4);
    EXPECT_TRUE(store.fetch("not_processed", 10, true).empty());

    // Four rows hold three distinct pairs of request type and headers, because rows 1 and 4 share
    // one pair. The two lists are parallel by index, and their order is not fixed, so they are
    // compared as a set.
    auto pairs = store.fetchDistinctRequestTypeOptionalHeaderCombo();
    ASSERT_EQ(pairs["key_request_type"].size(), 3u);
    ASSERT_EQ(pairs["optional_headers"].size(), 3u);
    std::set<std::pair<std::string, std::string>> found;
    for (size_t i = 0; i < 3; ++i)
        found.insert({ pairs["key_request_type"][i], pairs["optional_headers"][i] });
    EXPECT_EQ(found,
        (std::set<std::pair<std::string, std::string>> {
            { "Other", "{\"h\":\"v\"}" }, { "Pellor", "{\"h\":\"v\"}" }, { "Pellor", "{\"h\":\"w\"}" } }));
    // The rows that match both the type and the headers are 1 and 4. Row 3 has the same headers
    // but a different type.
    EXPECT_EQ(idsOf(store.fetchByRequestTypeAndStatusAndOptionalHeaders("Pellor", "not_processed", "{\"h\":\"v\"}")),
        (std::vector<int> { 1, 4 }));
}

TEST_F(EventStore, StatusUpdatesDeletesLimitsAndIdLists)
{
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(path));
    std::string many = "[";
    for (int i = 0; i < 250; ++i)
        many += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + "}";
    // 250 events from one call become ids 1 to 250, and the "Other" event becomes id 251.
    store.insert("Pellor", many + "]", "");
    store.insert("Other", "[{\"o\":1}]", "");

    // Fetches are capped by their limit and come back in ascending id order, 1 through 100.
    const std::vector<Event> first = store.fetch("not_processed", 100, true);
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(first.front().id, 1);
    EXPECT_EQ(first.back().id, 100);
    EXPECT_EQ(store.count("failed"), 0);

    store.update(first, true);
    EXPECT_EQ(store.count("failed"), 100);
    // 251 rows minus the 100 moved to failed leaves 151.
    EXPECT_EQ(store.count("not_processed"), 151);
    // An empty list changes no row.
    store.update({}, true);
    EXPECT_EQ(store.count("failed"), 100);

    store.deleteEvents(std::vector<Event>(first.begin(), first.begin() + 50), true);
    EXPECT_EQ(store.count("failed"), 50);
    // Deleting ids 1 to 50 leaves the failed rows 51 to 100.
    EXPECT_EQ(store.fetch("failed", 1000, true).front().id, 51);

    std::vector<std::string> types = store.fetchDistinctRequestType();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string> { "Other", "Pellor" }));
    EXPECT_EQ(idsOf(store.fetchByRequestTypeAndStatus("Other", "not_processed")), (std::vector<int> { 251 }));
    // Of Pellor's 250 rows, 100 were marked failed, leaving 150 not processed.
    EXPECT_EQ(store.fetchByRequestTypeAndStatus("Pellor", "not_processed").size(), 150u);

    const struct {
        std::vector<int> ids;
        const char* text;
    } lists[] = { { {}, "" }, { { 5 }, "5" }, { { 3, 7, 12 }, "3,7,12" } };
    for (const auto& l : lists) {
        std::vector<Event> events;
        for (int id : l.ids)
            events.emplace_back(id, "Pellor", "{}", "failed");
        // The ids are joined with commas in the given order, with no spaces. An empty list gives
        // an empty string.
        EXPECT_EQ(store.idsGroupString(events), l.text);
    }
}

TEST_F(EventStore, TwoConnectionsOnTwoThreadsLoseNoRow)
{
    TelemetryClientDatabase a;
    TelemetryClientDatabase b;
    ASSERT_TRUE(a.Open(path));
    ASSERT_TRUE(b.Open(path));
    // Each call stores two events, so 300 calls make 600 rows per request type, and 1200 rows in
    // total.
    const auto writer = [](TelemetryClientDatabase& store, const char* type) {
        for (int i = 0; i < 300; ++i)
            store.insert(type, "[{\"i\":" + std::to_string(i) + "},{\"j\":" + std::to_string(i) + "}]", "");
    };
    std::thread ta(writer, std::ref(a), "A");
    std::thread tb(writer, std::ref(b), "B");
    // Meanwhile the first connection also reads on this thread.
    for (int i = 0; i < 100; ++i)
        a.fetch("not_processed", 50, true);
    ta.join();
    tb.join();
    EXPECT_EQ(a.count("not_processed"), 1200);
    EXPECT_EQ(a.fetchByRequestTypeAndStatus("A", "not_processed").size(), 600u);
    EXPECT_EQ(b.fetchByRequestTypeAndStatus("B", "not_processed").size(), 600u);
}

TEST_F(EventStore, ClosedStoreDoesNothingAndReopens)
{
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(path));
    store.insert("Pellor", "[{\"a\":1}]", "");
    store.Close();
    EXPECT_FALSE(store.isOpen());
    // On a closed store, the insert and the delete do nothing, and the count reports 0.
    store.insert("Pellor", "[{\"b\":2}]", "");
    store.deleteEvents({ Event(1, "Pellor", "{}", "not_processed") }, true);
    EXPECT_EQ(store.count("not_processed"), 0);
    ASSERT_TRUE(store.Open(path));
    // After reopening, only the first row is there: the insert made while closed was not stored,
    // and the delete of id 1 did not happen.
    EXPECT_EQ(store.count("not_processed"), 1);
}

TEST_F(EventStore, QueryRunsFormattedStatementsBelow1024Bytes)
{
    TelemetryClientDatabase store;
    ASSERT_TRUE(store.Open(path));
    store.Query("INSERT INTO KinesisTelemetryEvent(request_type, payload, status) VALUES('%s', '{}', '%s')", "Pellor",
        "failed");
    EXPECT_EQ(store.count("failed"), 1);
    const std::string longType(1000, 'x');
    // With a 1000-character type, the formatted statement exceeds 1024 bytes, so nothing is
    // inserted and the count stays at 1.
    store.Query("INSERT INTO KinesisTelemetryEvent(request_type, payload, status) VALUES('%s', '{}', '%s')",
        longType.c_str(), "failed");
    EXPECT_EQ(store.count("failed"), 1);

    store.Reset();
    EXPECT_EQ(store.count("failed"), 0) << "a reset creates the tables anew";
}
