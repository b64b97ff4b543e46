/*
 * Checks how failed uploads are counted per row. Each failure raises the count kept for a row id
 * in one table, and once failures reach the maximum plus two the row is deleted from its table and
 * its count reads 0. A fixture stores one row in each table, both with id 1, so every check also
 * confirms that the other table's row and count stay untouched. The maximum is passed as an
 * argument or, when left out, taken from the configuration given to TelemetryInit.
 */
#include <gtest/gtest.h>

#include "DBUtils.h"
#include "Telemetry.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"

using namespace Telemetry;

namespace {

// One stored row of each table, both with id 1, in a fresh store.
struct RetryFixture {
    RetryFixture()
    {
        setDatabaseDirectoryPath(telemetrytest::freshDir("retry"));
        path = getDatabaseFilePath("Pellor");
        EXPECT_TRUE(store.Open(path));
        // The flag chooses the table that insert writes to: on for the stream table, off for the
        // other. Each fresh table therefore gets one row with id 1.
        setUsingKinesis(true);
        store.insert("Pellor", "[{\"s\":1}]", "");
        setUsingKinesis(false);
        store.insert("Pellor", "[{\"d\":1}]", "{}");
    }
    // Resets the flag so that a later test does not start with inserts going to the stream table.
    ~RetryFixture() { setUsingKinesis(false); }

    bool present(bool stream) { return !store.fetch("not_processed", 10, stream).empty(); }
    // The argument is ignored: only the id matters to the tracker, and the table is picked by the
    // stream flag passed beside it.
    Event row(bool) { return Event(1, "Pellor", "{}", "not_processed"); }

    std::string path;
    TelemetryClientDatabase store;
};

// Expected count after each failure; 0 where the row has been deleted.
struct Sequence {
    int max;
    std::vector<int> counts;
};

// Runs the sequence on each table with a fresh fixture. For max 1 and counts {1, 2, 0}, the first
// two failures leave the row with counts 1 and 2, and the third deletes it so its count reads 0.
void checkSequence(const Sequence& s, const std::function<void(std::vector<Event>, bool)>& fail)
{
    for (bool stream : { true, false }) {
        RetryFixture f;
        for (size_t i = 0; i < s.counts.size(); ++i) {
            fail({ f.row(stream) }, stream);
            const int expected = s.counts[i];
            EXPECT_EQ(DBUtils::retryCount(1, stream), expected)
                << "max " << s.max << " stream " << stream << " failure " << i + 1;
            EXPECT_EQ(f.present(stream), expected != 0)
                << "max " << s.max << " stream " << stream << " failure " << i + 1;
            EXPECT_TRUE(f.present(!stream)) << "the other table's row with the same id is untouched";
            EXPECT_EQ(DBUtils::retryCount(1, !stream), 0);
        }
    }
}

} // namespace

TEST(TelemetryRetryBookkeeping, RowIsDeletedAtFailureMaximumPlusTwo)
{
    const Sequence sequences[] = {
        { 0, { 1, 0 } },
        { 1, { 1, 2, 0 } },
        { 5, { 1, 2, 3, 4, 5, 6, 0 } },
    };
    for (const Sequence& s : sequences)
        checkSequence(s, [&](std::vector<Event> rows, bool stream) {
            DBUtils::eventRetryCountTracker(std::move(rows), stream, s.max);
        });
}

TEST(TelemetryRetryBookkeeping, MaximumComesFromTheClientConfiguration)
{
    const struct {
        const char* configured; // JSON text of event.retry.max, or nothing
        Sequence sequence;
    } cases[] = {
        { nullptr, { 5, { 1, 2, 3, 4, 5, 6, 0 } } },
        { "0", { 5, { 1, 2, 3, 4, 5, 6, 0 } } }, // 0 is not allowed: the default applies
        { "1", { 1, { 1, 2, 0 } } },
    };
    for (const auto& c : cases) {
        // A child process, so that the configuration set by TelemetryInit does not carry into the
        // next case.
        telemetrytest::runIsolated([&] {
            const std::string dir = telemetrytest::freshDir("retry-config");
            std::string config = "{\"com.mirrane.telemetry.client.database.directory.path\":\"" + dir + "\"";
            if (c.configured)
                config += std::string(",\"com.mirrane.telemetry.client.event.retry.max\":") + c.configured;
            config += ",\"com.mirrane.telemetry.client.processorMode\":\"asreceived\"}";
            TelemetryInit("c", "h", "Pellor", config.c_str());
            checkSequence(c.sequence,
                [](std::vector<Event> rows, bool stream) { DBUtils::eventRetryCountTracker(std::move(rows), stream); });
        });
    }
}

TEST(TelemetryRetryBookkeeping, CountsEndWithTheirRows)
{
    RetryFixture f;
    DBUtils::eventRetryCountTracker({ f.row(true) }, true, 5);
    DBUtils::eventRetryCountTracker({ f.row(true) }, true, 5);
    EXPECT_EQ(DBUtils::retryCount(1, true), 2);

    // Uploaded: the row leaves the store and its count goes with it.
    f.store.deleteEvents({ f.row(true) }, true);
    // Drops the uploaded row's count from the map, after which it reads 0.
    DBUtils::deleteEventsInRetryCountMap({ f.row(true) }, true);
    EXPECT_EQ(DBUtils::retryCount(1, true), 0);

    // SQLite gives the next row the same id; it starts from nothing.
    setUsingKinesis(true);
    f.store.insert("Pellor", "[{\"new\":1}]", "");
    ASSERT_EQ(f.store.fetch("not_processed", 10, true).at(0).id, 1);
    // With maximum 0 the reused id must start at 1 and be deleted at the second failure, which
    // shows that the earlier count of 2 is gone.
    DBUtils::eventRetryCountTracker({ f.row(true) }, true, 0);
    EXPECT_EQ(DBUtils::retryCount(1, true), 1);
    EXPECT_TRUE(f.present(true));
    DBUtils::eventRetryCountTracker({ f.row(true) }, true, 0);
    EXPECT_FALSE(f.present(true));

    testing::internal::CaptureStderr();
    // An empty list is reported on stderr with exactly this line.
    DBUtils::deleteEventsInRetryCountMap({}, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "DBUtils | deleteEventsInRetryCountMap | No events available to delete\n");
}
