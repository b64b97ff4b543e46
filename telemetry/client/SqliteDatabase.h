#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <SQLiteCpp/Database.h>

namespace Telemetry {

// Opens one SQLite file, checks its integrity and keeps its schema at the version the subclass declares.
class SqliteDatabase {
public:
    SqliteDatabase();
    virtual ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Up to three attempts. Only a file SQLite reports corrupt or not a database, or one that fails the
    // integrity check, is replaced (journal first, then the file); any other failure (busy, locked, no
    // permission) is reported and the file is left as it is.
    bool Open(const std::string& path);
    bool TryOpenDatabase(const std::string& path);
    void Init(bool create);
    void Close();
    bool UpgradeDatabase(long long version);
    // Raises the SQLite error when the version cannot be read: a busy file is not a version-0 file.
    long long GetDatabaseVersion();
    long long SetDatabaseVersion(long long version);
    void Reset();
    void Query(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool isOpen() const { return database != nullptr; }

protected:
    virtual void ConfigureDatabaseConnection() { }
    virtual void CreateDatabase();
    virtual void InitializeDatabase() = 0;
    virtual void ShutdownDatabase() = 0;
    virtual long long UpgradeDatabaseVersion(long long version) { return version; }
    virtual long long GetLatestDatabaseVersion() = 0;

    // Waits for other connections' locks for up to `milliseconds` of clock time.
    void setBusyTimeout(int milliseconds);

    struct BusyWait {
        std::chrono::nanoseconds limit { 0 };
        std::chrono::steady_clock::time_point start {};
    };
    BusyWait busyWait; // declared before `database`: the connection's handler points at it
    std::shared_ptr<SQLite::Database> database;

private:
    static int busyHandler(void* context, int count);

    std::mutex openMutex;
    bool lastFailureCorrupt = false;
    bool integrityFailed = false;
};

} // namespace Telemetry
