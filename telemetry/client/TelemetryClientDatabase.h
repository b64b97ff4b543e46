#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "Event.h"
#include "SqliteDatabase.h"

namespace Telemetry {

// The event store: the data-collection table (one row per accepted call) and the stream table (one row per
// event). Each operation is exclusive on this object; other objects on the same file wait through SQLite.
class TelemetryClientDatabase : public SqliteDatabase {
public:
    TelemetryClientDatabase();
    ~TelemetryClientDatabase() override;

    // The table follows the library's stream flag.
    void insert(std::string requestType, std::string payload, std::string optionalHeaders);
    void update(std::vector<Event> events, bool stream);
    void deleteEvents(std::vector<Event> events, bool stream);
    // The deletes of several batches, each the statement `deleteEvents` runs, in one transaction: the store is
    // written once for all of them. A delete that fails is logged and the others stay; a failed commit keeps
    // every row.
    void deleteEventBatches(const std::vector<std::vector<Event>>& batches, bool stream);
    std::string idsGroupString(std::vector<Event> events);
    int count(std::string status);
    std::vector<Event> fetch(std::string status, int limit, bool stream);
    std::map<std::string, std::vector<std::string>> fetchDistinctRequestTypeOptionalHeaderCombo();
    std::vector<Event> fetchByRequestTypeAndStatusAndOptionalHeaders(
        std::string requestType, std::string status, std::string optionalHeaders);
    std::vector<std::string> fetchDistinctRequestType();
    // The rows no pass can take: those whose status is not a text, and the waiting ones whose request type (or,
    // in the data-collection table, optional headers) is not a text. The distinct fetches above leave out such
    // request types and headers.
    std::vector<Event> fetchWithoutText(bool stream);
    // The rows whose status is a text other than the two the library writes, which no pass nor cleanup takes.
    std::vector<Event> fetchWithUnknownStatus(bool stream);
    std::vector<Event> fetchByRequestTypeAndStatus(std::string requestType, std::string status);
    // The same rows, handed to `take` as they are read, in runs of `runLength` rows (0: all in one run; the last
    // run may be shorter), under the statement lock. An error thrown by `take` ends the read and reaches the
    // caller; a store error is logged and ends the read after the rows read before it.
    void fetchByRequestTypeAndStatus(const std::string& requestType, const std::string& status, size_t runLength,
        const std::function<void(std::vector<Event>&&)>& take);

protected:
    void ConfigureDatabaseConnection() override;
    void InitializeDatabase() override;
    void ShutdownDatabase() override;
    long long UpgradeDatabaseVersion(long long version) override;
    long long GetLatestDatabaseVersion() override { return 3; }

private:
    void runIdListStatement(std::vector<Event> events, bool stream, bool markFailed);
    // The same with the statement lock held.
    void runIdListStatementLocked(const std::vector<Event>& events, bool stream, bool markFailed);
    // The rows of a statement whose parameters are `statuses`, in order.
    std::vector<Event> fetchToSetAside(
        SQLite::Statement* statement, std::initializer_list<const char*> statuses, bool stream);
    static void logFetchByTypeError(const std::string& requestType, const std::string& status, const std::exception& e);

    std::mutex statementMutex;
    std::unique_ptr<SQLite::Statement> insertData;
    std::unique_ptr<SQLite::Statement> fetchData;
    std::unique_ptr<SQLite::Statement> countData;
    std::unique_ptr<SQLite::Statement> insertStream;
    std::unique_ptr<SQLite::Statement> countStream;
    std::unique_ptr<SQLite::Statement> fetchStream;
    std::unique_ptr<SQLite::Statement> fetchDataByTypeStatusHeaders;
    std::unique_ptr<SQLite::Statement> distinctDataPairs;
    std::unique_ptr<SQLite::Statement> distinctStreamTypes;
    std::unique_ptr<SQLite::Statement> fetchStreamByTypeStatus;
    std::unique_ptr<SQLite::Statement> fetchDataWithoutText;
    std::unique_ptr<SQLite::Statement> fetchStreamWithoutText;
    std::unique_ptr<SQLite::Statement> fetchDataUnknownStatus;
    std::unique_ptr<SQLite::Statement> fetchStreamUnknownStatus;
    std::unique_ptr<SQLite::Statement> updateStream;
    std::unique_ptr<SQLite::Statement> updateData;
    std::unique_ptr<SQLite::Statement> deleteStream;
    std::unique_ptr<SQLite::Statement> deleteData;
};

} // namespace Telemetry
