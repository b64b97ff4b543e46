/*
 * Stores telemetry events in SQLite, in a data-collection table that has optional headers and a
 * stream table that does not. The table is chosen by the library's stream flag or by a caller's
 * argument. `InitializeDatabase` prepares the fixed statements and `ShutdownDatabase` destroys
 * them; the update and delete statements are rebuilt on each call because the ids are written into
 * their text. Every operation holds `statementMutex`, binds parameters by position, steps, and
 * then resets the statement whatever happened, so the next call finds it ready. Query errors are
 * logged and yield empty or partial results; building a per-call statement, or a `take` callback,
 * may still throw.
 */
#include "TelemetryClientDatabase.h"

#include <optional>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "TelemetryConstants.h"
#include "TelemetryUtils.h"

namespace Telemetry {

namespace {

// The fetches use SELECT *, so `readRow`'s column indexes depend on this column order; the stream
// table has no optional_headers column.
constexpr char kCreateStream[] = "CREATE TABLE IF NOT EXISTS KinesisTelemetryEvent(id INTEGER PRIMARY KEY UNIQUE NOT "
                                 "NULL, request_type TEXT, payload TEXT NOT NULL, status TEXT)";
constexpr char kCreateData[] = "CREATE TABLE IF NOT EXISTS TelemetryEvent(id INTEGER PRIMARY KEY UNIQUE NOT NULL, "
                               "request_type TEXT, payload TEXT NOT NULL, status TEXT, optional_headers TEXT)";

// Texts are read whole: one holding a NUL byte, cut there, would read as another row's text.
Event readRow(SQLite::Statement& row, bool withHeaders)
{
    // Only the data-collection table has column 4 (optional_headers); stream rows use the
    // four-field `Event`.
    if (withHeaders)
        return Event(row.getColumn(0).getInt(), row.getColumn(1).getString(), row.getColumn(2).getString(),
            row.getColumn(3).getString(), row.getColumn(4).getString());
    return Event(row.getColumn(0).getInt(), row.getColumn(1).getString(), row.getColumn(2).getString(),
        row.getColumn(3).getString());
}

// Resets a statement whatever happened to it; a reset reports the last step's error again, which was
// already handled.
void resetQuietly(SQLite::Statement* statement)
{
    // Null for a slot that was never prepared or has been cleared by `ShutdownDatabase`.
    if (!statement)
        return;
    try {
        statement->reset();
    } catch (const std::exception&) {
    }
}

void logDeleteFailure(const std::exception& e)
{
    TelemLogError("TelemetryClientDatabase | deleteEvents | error occured in deleting events. Exception: %s", e.what());
}

// The ids in decimal, separated by commas.
std::string joinIds(const std::vector<Event>& events)
{
    // Ids 3, 7 and 12 give "3,7,12"; the trailing comma is dropped, and an empty list gives an
    // empty text.
    std::string ids;
    for (const Event& event : events)
        ids += std::to_string(event.id) + ",";
    if (!ids.empty())
        ids.pop_back();
    return ids;
}

} // namespace

TelemetryClientDatabase::TelemetryClientDatabase() = default;

TelemetryClientDatabase::~TelemetryClientDatabase()
{
    // Statements first: they must not outlive their connection.
    ShutdownDatabase();
}

void TelemetryClientDatabase::ConfigureDatabaseConnection()
{
    // SQLite's own busy time-out sleeps in real time; ours waits on the engine clock.
    setBusyTimeout(10000);
    // With synchronous off, SQLite does not wait for writes to reach the disk, and the in-memory
    // journal does not survive a crash; writes are faster but less durable on power loss.
    database->exec("PRAGMA synchronous=OFF");
    database->exec("PRAGMA journal_mode=MEMORY");
}

long long TelemetryClientDatabase::UpgradeDatabaseVersion(long long version)
{
    TelemLogInfo("TelemetryClientDatabase | upgradeDatabaseVersion | version - %lld", version);
    // Already at the current layout, so nothing changes.
    if (version == 3)
        return 3;
    // Any other version, a new file included, drops and recreates both tables, so rows stored
    // under another layout are discarded; the version is then recorded as 3.
    database->exec("DROP TABLE IF EXISTS KinesisTelemetryEvent");
    database->exec(kCreateStream);
    database->exec("DROP TABLE IF EXISTS TelemetryEvent");
    database->exec(kCreateData);
    SetDatabaseVersion(3);
    return 3;
}

void TelemetryClientDatabase::InitializeDatabase()
{
    // Held so that no operation uses a slot while it is being replaced.
    std::lock_guard<std::mutex> lock(statementMutex);
    const auto prepare = [this](std::unique_ptr<SQLite::Statement>& slot, const char* text) {
        slot = std::make_unique<SQLite::Statement>(*database, text);
    };
    // Named parameters are bound elsewhere by position in the order they appear in the text:
    // bind(1) sets :request_type and bind(4) sets :optionalHeaders.
    prepare(insertData,
        "INSERT OR IGNORE INTO TelemetryEvent(request_type, payload, status, optional_headers) VALUES "
        "(:request_type, :payload, :status, :optionalHeaders)");
    // The LIMIT value is parameter 2.
    prepare(fetchData, "SELECT * FROM TelemetryEvent WHERE status = :status LIMIT :limit");
    prepare(countData, "SELECT COUNT(*) FROM TelemetryEvent WHERE status = :status");
    prepare(insertStream,
        "INSERT OR IGNORE INTO KinesisTelemetryEvent(request_type, payload, status) VALUES "
        "(:request_type, :payload, :status)");
    prepare(countStream, "SELECT COUNT(*) FROM KinesisTelemetryEvent WHERE status = :status");
    prepare(fetchStream, "SELECT * FROM KinesisTelemetryEvent WHERE status = :status LIMIT :limit");
    prepare(fetchDataByTypeStatusHeaders,
        "SELECT * FROM TelemetryEvent WHERE request_type = :requestType AND status = "
        ":status AND optional_headers = :optionalHeaders");
    // GROUP BY returns each distinct pair once, including pairs with non-text columns, which the
    // distinct fetch skips.
    prepare(distinctDataPairs,
        "SELECT request_type,optional_headers FROM TelemetryEvent GROUP BY request_type,optional_headers");
    prepare(distinctStreamTypes, "SELECT DISTINCT request_type FROM KinesisTelemetryEvent");
    prepare(fetchStreamByTypeStatus,
        "SELECT * FROM KinesisTelemetryEvent WHERE request_type = :request_type AND status = :status");
    // A column that is not a text (NULL, or a blob in an edited store) matches no fetch by `=`, and reads as a
    // text that another group's fetch matches.
    prepare(fetchDataWithoutText,
        "SELECT * FROM TelemetryEvent WHERE typeof(status) <> 'text' OR (status = :status AND "
        "(typeof(request_type) <> 'text' OR typeof(optional_headers) <> 'text'))");
    prepare(fetchStreamWithoutText,
        "SELECT * FROM KinesisTelemetryEvent WHERE typeof(status) <> 'text' OR (status = :status AND "
        "typeof(request_type) <> 'text')");
    // A status text the library never writes (an edited or damaged store) matches neither the passes nor the
    // cleanup.
    prepare(fetchDataUnknownStatus,
        "SELECT * FROM TelemetryEvent WHERE typeof(status) = 'text' AND status NOT IN (:notProcessed, :failed)");
    prepare(fetchStreamUnknownStatus,
        "SELECT * FROM KinesisTelemetryEvent WHERE typeof(status) = 'text' AND status NOT IN (:notProcessed, "
        ":failed)");
}

void TelemetryClientDatabase::ShutdownDatabase()
{
    std::lock_guard<std::mutex> lock(statementMutex);
    // The per-call update and delete slots are included; resetting each pointer destroys its
    // statement before the connection closes.
    for (auto* slot : { &insertData, &fetchData, &countData, &insertStream, &countStream, &fetchStream,
             &fetchDataByTypeStatusHeaders, &distinctDataPairs, &distinctStreamTypes, &fetchStreamByTypeStatus,
             &fetchDataWithoutText, &fetchStreamWithoutText, &fetchDataUnknownStatus, &fetchStreamUnknownStatus,
             &updateStream, &updateData, &deleteStream, &deleteData })
        slot->reset();
}

void TelemetryClientDatabase::insert(std::string requestType, std::string payload, std::string optionalHeaders)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    TelemLogDebug("TelemetryClientDatabase | insert | inserting event with requestType - '%s'", requestType.c_str());
    // Chosen by the global stream flag, not by an argument as in the update, delete and fetch
    // calls.
    const bool stream = isUsingKinesis();
    SQLite::Statement* statement = stream ? insertStream.get() : insertData.get();
    if (!statement)
        return;
    try {
        if (stream) {
            // In stream mode the payload is parsed back and each element becomes its own row;
            // `optionalHeaders` is not stored.
            const Json::Value events = parseJson(payload);
            // One transaction per call, so either every element is stored or none is.
            SQLite::Transaction transaction(*database);
            for (const Json::Value& element : events) {
                // Every parameter is rebound for each element, and each exec is followed by a
                // reset so the statement can run again.
                statement->clearBindings();
                statement->bind(1, requestType);
                statement->bind(2, jsonToString(element));
                statement->bind(3, kStatusNotProcessed);
                statement->exec();
                statement->reset();
            }
            transaction.commit();
        } else {
            statement->clearBindings();
            statement->bind(1, requestType);
            statement->bind(2, payload);
            statement->bind(3, kStatusNotProcessed);
            statement->bind(4, optionalHeaders);
            statement->exec();
        }
    } catch (const std::exception& e) {
        // The transaction's destructor has rolled back every row of this call.
        TelemLogError("TelemetryClientDatabase | insert | Error occured in insertion. Exception: %s", e.what());
    }
    // Also reached after an error, so the next insert never finds the statement in the middle of a
    // step.
    resetQuietly(statement);
}

std::string TelemetryClientDatabase::idsGroupString(std::vector<Event> events)
{
    return joinIds(events);
}

void TelemetryClientDatabase::runIdListStatement(std::vector<Event> events, bool stream, bool markFailed)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    runIdListStatementLocked(events, stream, markFailed);
}

void TelemetryClientDatabase::runIdListStatementLocked(const std::vector<Event>& events, bool stream, bool markFailed)
{
    // With no open connection there is nothing to build a statement on.
    if (!database)
        return;
    const std::string ids = joinIds(events);
    const char* table = stream ? "KinesisTelemetryEvent" : "TelemetryEvent";
    // One slot per table and action. Each call replaces the slot's previous statement. For ids 3
    // and 7 on the data table with markFailed false, the text is DELETE FROM TelemetryEvent WHERE
    // id IN (3,7); the ids are integers, so only digits and commas enter the text.
    auto& slot = markFailed ? (stream ? updateStream : updateData) : (stream ? deleteStream : deleteData);
    // Building the statement may raise to the caller; only running it is caught.
    slot = std::make_unique<SQLite::Statement>(*database,
        markFailed ? std::string("UPDATE ") + table + " SET status = :status WHERE id IN (" + ids + ")"
                   : std::string("DELETE FROM ") + table + " WHERE id IN (" + ids + ")");
    slot->clearBindings();
    // Only the UPDATE has a parameter, :status, which is set to the failed status.
    if (markFailed)
        slot->bind(1, kStatusFailed);
    try {
        slot->exec();
    } catch (const std::exception& e) {
        if (markFailed)
            TelemLogError(
                "TelemetryClientDatabase | update | Error occured in updating status of events. Excpetion: %s",
                e.what());
        else
            logDeleteFailure(e);
    }
    resetQuietly(slot.get());
}

void TelemetryClientDatabase::deleteEventBatches(const std::vector<std::vector<Event>>& batches, bool stream)
{
    // An empty list returns before taking the lock or opening a transaction.
    if (batches.empty())
        return;
    std::lock_guard<std::mutex> lock(statementMutex);
    if (!database)
        return;
    // Its destructor rolls back when a statement cannot be built or the commit fails.
    std::optional<SQLite::Transaction> transaction;
    try {
        // If the transaction cannot be opened, the failure is logged and nothing is deleted.
        transaction.emplace(*database);
    } catch (const std::exception& e) {
        logDeleteFailure(e);
        return;
    }
    for (const std::vector<Event>& batch : batches) {
        TelemLogDebug(
            "TelemetryClientDatabase | deleteEvents | deleting '%d events' in db.", static_cast<int>(batch.size()));
        // This is the locked variant because the mutex is already held. It catches its own exec
        // errors, so one failed batch does not stop the rest from being committed; if building a
        // statement throws, the exception leaves here and the transaction is rolled back.
        runIdListStatementLocked(batch, stream, false);
    }
    try {
        transaction->commit();
    } catch (const std::exception& e) {
        logDeleteFailure(e);
    }
}

void TelemetryClientDatabase::update(std::vector<Event> events, bool stream)
{
    TelemLogDebug(
        "TelemetryClientDatabase | update | '%d events' updated with status FAILED", static_cast<int>(events.size()));
    // markFailed selects the UPDATE that sets the failed status rather than the DELETE.
    runIdListStatement(std::move(events), stream, true);
}

void TelemetryClientDatabase::deleteEvents(std::vector<Event> events, bool stream)
{
    TelemLogDebug(
        "TelemetryClientDatabase | deleteEvents | deleting '%d events' in db.", static_cast<int>(events.size()));
    runIdListStatement(std::move(events), stream, false);
}

int TelemetryClientDatabase::count(std::string status)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    TelemLogDebug("TelemetryClientDatabase | count | Counting events with status - '%s'", status.c_str());
    // Like `insert`, this follows the global stream flag.
    SQLite::Statement* statement = isUsingKinesis() ? countStream.get() : countData.get();
    // Also 0 when nothing is prepared, which callers cannot tell apart from an empty table.
    if (!statement)
        return 0;
    int result = 0;
    try {
        // The single parameter is rebound on each call, which replaces the previous value.
        statement->bind(1, status);
        if (statement->executeStep())
            result = statement->getColumn(0).getInt();
    } catch (const std::exception& e) {
        TelemLogError("TelemetryClientDatabase | count | Error occured in counting events with status = '%s'. "
                      "Exception: %s",
            status.c_str(), e.what());
        // A value read before the error is discarded.
        result = 0;
    }
    resetQuietly(statement);
    return result;
}

std::vector<Event> TelemetryClientDatabase::fetch(std::string status, int limit, bool stream)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    TelemLogDebug(
        "TelemetryClientDatabase | fetch | fetching events with status - '%s' and limit - '%d'", status.c_str(), limit);
    std::vector<Event> rows;
    SQLite::Statement* statement = stream ? fetchStream.get() : fetchData.get();
    if (!statement)
        return rows;
    try {
        statement->bind(1, status);
        // SQLite treats a negative LIMIT as no limit.
        statement->bind(2, limit);
        while (statement->executeStep())
            rows.push_back(readRow(*statement, !stream));
    } catch (const std::exception& e) {
        TelemLogError("TelemetryClientDatabase | fetch | Error occured in fetching events with status - '%s'. "
                      "Exception: %s",
            status.c_str(), e.what());
    }
    resetQuietly(statement);
    return rows;
}

std::map<std::string, std::vector<std::string>> TelemetryClientDatabase::fetchDistinctRequestTypeOptionalHeaderCombo()
{
    std::lock_guard<std::mutex> lock(statementMutex);
    std::map<std::string, std::vector<std::string>> pairs;
    // Both keys exist in the result even when the statement is missing or nothing matches; entry i
    // of the two lists forms one pair.
    auto& types = pairs["key_request_type"];
    auto& headers = pairs["optional_headers"];
    if (!distinctDataPairs)
        return pairs;
    try {
        while (distinctDataPairs->executeStep()) {
            // Rows of a pair that is not two texts are set aside by the pass (fetchWithoutText).
            if (!distinctDataPairs->getColumn(0).isText() || !distinctDataPairs->getColumn(1).isText())
                continue;
            // The type is pushed first, so an error on the second column can leave the types list
            // one entry longer, which the catch below corrects.
            types.push_back(distinctDataPairs->getColumn(0).getString());
            headers.push_back(distinctDataPairs->getColumn(1).getString());
        }
    } catch (const std::exception& e) {
        TelemLogError("TelemetryClientDatabase | fetchDistinctRequestTypeOptionalHeaderCombo | Error occured while "
                      "fetching records. Exception: %s",
            e.what());
        // Keep the two lists of equal length.
        headers.resize(types.size());
    }
    resetQuietly(distinctDataPairs.get());
    return pairs;
}

std::vector<Event> TelemetryClientDatabase::fetchByRequestTypeAndStatusAndOptionalHeaders(
    std::string requestType, std::string status, std::string optionalHeaders)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    TelemLogDebug("TelemetryClientDatabase | fetchByRequestTypeAndStatusAndOptionalHeaders | fetching events with "
                  "requestType - '%s' and status - '%s'",
        requestType.c_str(), status.c_str());
    std::vector<Event> rows;
    if (!fetchDataByTypeStatusHeaders)
        return rows;
    try {
        // Positions follow the text: request type, then status, then optional headers.
        fetchDataByTypeStatusHeaders->bind(1, requestType);
        fetchDataByTypeStatusHeaders->bind(2, status);
        fetchDataByTypeStatusHeaders->bind(3, optionalHeaders);
        while (fetchDataByTypeStatusHeaders->executeStep())
            rows.push_back(readRow(*fetchDataByTypeStatusHeaders, true));
    } catch (const std::exception&) {
        TelemLogError("TelemetryClientDatabase | fetchByRequestTypeAndStatusAndOptionalHeaders | error occured in "
                      "fetching events with request_type = '%s' and status = '%s'",
            requestType.c_str(), status.c_str());
    }
    resetQuietly(fetchDataByTypeStatusHeaders.get());
    return rows;
}

std::vector<std::string> TelemetryClientDatabase::fetchDistinctRequestType()
{
    std::lock_guard<std::mutex> lock(statementMutex);
    TelemLogDebug("TelemetryClientDatabase | fetchDistinctRequestType (Kinesis) | fetching distinct request types "
                  "from KinesisTelemetryEvents");
    std::vector<std::string> types;
    if (!distinctStreamTypes)
        return types;
    try {
        while (distinctStreamTypes->executeStep()) {
            // As for the pairs above.
            if (distinctStreamTypes->getColumn(0).isText())
                types.push_back(distinctStreamTypes->getColumn(0).getString());
        }
    } catch (const std::exception& e) {
        TelemLogError("TelemetryClientDatabase | fetchDistinctRequestType (Kinesis) | Error occured in fetching "
                      "distinct request types from KinesisTelmetryEvents. Exception - %s",
            e.what());
    }
    resetQuietly(distinctStreamTypes.get());
    return types;
}

std::vector<Event> TelemetryClientDatabase::fetchWithoutText(bool stream)
{
    // One parameter: the not-processed status, bound to :status.
    return fetchToSetAside(
        stream ? fetchStreamWithoutText.get() : fetchDataWithoutText.get(), { kStatusNotProcessed }, stream);
}

std::vector<Event> TelemetryClientDatabase::fetchWithUnknownStatus(bool stream)
{
    // Two parameters, in order: :notProcessed, then :failed.
    return fetchToSetAside(stream ? fetchStreamUnknownStatus.get() : fetchDataUnknownStatus.get(),
        { kStatusNotProcessed, kStatusFailed }, stream);
}

std::vector<Event> TelemetryClientDatabase::fetchToSetAside(
    SQLite::Statement* statement, std::initializer_list<const char*> statuses, bool stream)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    std::vector<Event> rows;
    if (!statement)
        return rows;
    try {
        // Statuses are bound to indexes 1, 2 and so on in list order; an index beyond the
        // statement's parameters throws and is logged, and no rows are read.
        int index = 1;
        for (const char* status : statuses)
            statement->bind(index++, status);
        while (statement->executeStep())
            rows.push_back(readRow(*statement, !stream));
    } catch (const std::exception& e) {
        TelemLogError(
            "TelemetryClientDatabase | fetchToSetAside | Error occured in fetching events. Exception: %s", e.what());
    }
    resetQuietly(statement);
    return rows;
}

std::vector<Event> TelemetryClientDatabase::fetchByRequestTypeAndStatus(std::string requestType, std::string status)
{
    std::vector<Event> rows;
    // With runLength 0, `take` is called once with every row, or not at all when nothing matches,
    // in which case rows stays empty.
    fetchByRequestTypeAndStatus(requestType, status, 0, [&rows](std::vector<Event>&& run) { rows = std::move(run); });
    return rows;
}

void TelemetryClientDatabase::fetchByRequestTypeAndStatus(const std::string& requestType, const std::string& status,
    size_t runLength, const std::function<void(std::vector<Event>&&)>& take)
{
    std::lock_guard<std::mutex> lock(statementMutex);
    TelemLogDebug("TelemetryClientDatabase | fetchByRequestTypeAndStatus (Kinesis) | Fetching events with request "
                  "type - %s and status - %s",
        requestType.c_str(), status.c_str());
    if (!fetchStreamByTypeStatus)
        return;
    // Reset however the loop ends: an error thrown by `take` goes to the caller.
    const std::unique_ptr<SQLite::Statement, void (*)(SQLite::Statement*)> resetAtEnd(
        fetchStreamByTypeStatus.get(), &resetQuietly);
    std::vector<Event> rows;
    // Space is reserved only for a positive run length.
    if (runLength > 0)
        rows.reserve(runLength);
    bool more = true;
    try {
        // A bind error is logged and the loop is skipped, so `take` is never called.
        fetchStreamByTypeStatus->bind(1, requestType);
        fetchStreamByTypeStatus->bind(2, status);
    } catch (const std::exception& e) {
        logFetchByTypeError(requestType, status, e);
        more = false;
    }
    while (more) {
        try {
            // A step error ends the read; rows already read still go to `take` below.
            more = fetchStreamByTypeStatus->executeStep();
            if (more)
                rows.push_back(readRow(*fetchStreamByTypeStatus, false));
        } catch (const std::exception& e) {
            logFetchByTypeError(requestType, status, e);
            more = false;
        }
        // A run is handed over when it reaches runLength or when reading ends. With runLength 2
        // and 5 rows, `take` gets runs of 2, 2 and 1; with runLength 0 the size test never matches
        // a non-empty vector, so one run is handed over at the end.
        if (!rows.empty() && (rows.size() == runLength || !more)) {
            take(std::move(rows));
            // A moved-from vector is valid but unspecified; clearing it makes it empty before the
            // next run.
            rows.clear();
        }
    }
}

void TelemetryClientDatabase::logFetchByTypeError(
    const std::string& requestType, const std::string& status, const std::exception& e)
{
    TelemLogError("TelemetryClientDatabase | fetchByRequestTypeAndStatus (Kinesis) | Error occured in fetching "
                  "events with requestType - %s and status - %s. Exception - %s",
        requestType.c_str(), status.c_str(), e.what());
}

} // namespace Telemetry
