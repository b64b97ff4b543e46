/*
 * Opens a SQLite file through SQLiteCpp, retries it after removing a corrupt journal or file, and
 * brings its schema to the subclass's latest version. Open serializes attempts under openMutex,
 * the same lock Reset takes. Each attempt installs a clock-based busy handler before the subclass
 * configures the connection and Init upgrades or rebuilds the schema. Init ends with an integrity
 * check. Failures are sorted into corrupt ones, which allow a retry, and all others.
 */
#include "SqliteDatabase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include <sqlite3.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "Clock.h"
#include "TelemetryUtils.h"

namespace Telemetry {

int SqliteDatabase::busyHandler(void* context, int count)
{
    // SQLite calls this with the count of earlier calls for the same lock wait, so a count of 0
    // marks the start of a new wait. Returning 1 retries the lock and returning 0 gives up with a
    // busy error. With a limit of 1000 ms and 999 ms gone, it sleeps 1 ms and retries; the next
    // call finds no time left and returns 0.
    auto* wait = static_cast<BusyWait*>(context);
    const auto now = Talvo::Clock::steadyNow();
    if (count == 0)
        wait->start = now;
    const auto left = wait->limit - (now - wait->start);
    if (left <= std::chrono::nanoseconds::zero())
        return 0;
    Talvo::Clock::sleepFor(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(2)));
    return 1;
}

SqliteDatabase::SqliteDatabase() = default;

SqliteDatabase::~SqliteDatabase() = default;

void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    busyWait.limit = std::chrono::milliseconds(milliseconds);
    // The handler keeps a pointer to busyWait, so the limit set here holds for every later wait on
    // this connection.
    sqlite3_busy_handler(database->getHandle(), &busyHandler, &busyWait);
}

bool SqliteDatabase::Open(const std::string& path)
{
    // Holding the lock keeps a Reset from running while the connection is being replaced.
    std::lock_guard<std::mutex> lock(openMutex);
    if (TryOpenDatabase(path))
        return true;
    // The journal goes first because removing it alone may leave the data file readable.
    if (lastFailureCorrupt) {
        TelemLogError("SqliteDatabase | Open | ERROR: open of %s failed, deleting journal and retrying", path.c_str());
        ::unlink((path + "-journal").c_str());
        if (TryOpenDatabase(path))
            return true;
    }
    if (lastFailureCorrupt) {
        TelemLogError("SqliteDatabase | Open | ERROR: open of %s failed, deleting and retrying", path.c_str());
        ::unlink(path.c_str());
        ::unlink((path + "-journal").c_str());
        createPrivateFile(path); // empty and owner-only, as it was made before SQLite first opened it
        if (TryOpenDatabase(path))
            return true;
    }
    TelemLogError("SqliteDatabase | Open | FATAL: open of %s failed", path.c_str());
    return false;
}

// Both flags are cleared so that each attempt reports only its own failure.
bool SqliteDatabase::TryOpenDatabase(const std::string& path)
{
    lastFailureCorrupt = false;
    integrityFailed = false;
    try {
        database = std::make_shared<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // SQLite quietly falls back to reading a file it cannot write: every pass would then send the same rows
        // again and every new event would be lost.
        if (sqlite3_db_readonly(database->getHandle(), "main") == 1)
            throw SQLite::Exception("the database file cannot be written", SQLITE_READONLY);
        // Set before configuration and Init so that their statements also wait for other
        // connections' locks.
        setBusyTimeout(1000);
        ConfigureDatabaseConnection();
        Init(false);
        return true;
    } catch (const std::exception& e) {
        if (database)
            ShutdownDatabase();
        database.reset();
        TelemLogError("SqliteDatabase | TryOpenDatabase | SYNC: ERROR: exception opening database: %s", e.what());
        // An integrity failure throws a plain runtime error, so this flag is the only way it is
        // marked as corrupt.
        lastFailureCorrupt = integrityFailed;
        if (const auto* sqliteError = dynamic_cast<const SQLite::Exception*>(&e)) {
            // Masking with 0xff turns an extended result code into its primary code, so that, for
            // example, a corrupt-variant code still matches SQLITE_CORRUPT.
            const int code = sqliteError->getErrorCode() & 0xff;
            switch (code) {
            case SQLITE_CORRUPT:
                TelemLogError("SqliteDatabase | TryOpenDatabase | Exception occured with status 'SQLITE_CORRUPT'");
                break;
            case SQLITE_FULL:
                TelemLogError("SqliteDatabase | TryOpenDatabase | Exception occured with status 'SQLITE_FULL'.");
                break;
            case SQLITE_CANTOPEN:
                TelemLogError("SqliteDatabase | TryOpenDatabase | Exception occured with status 'SQLITE_CANTOPEN'.");
                break;
            case SQLITE_READONLY:
                TelemLogError("SqliteDatabase | TryOpenDatabase | Exception occured with status 'SQLITE_READONLY'.");
                break;
            default:
                break;
            }
            lastFailureCorrupt = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
        }
        return false;
    }
}

void SqliteDatabase::Init(bool create)
{
    // An upgrade that cannot reach the latest version is followed by a full rebuild, so Init
    // either succeeds or throws.
    if (create || !UpgradeDatabase(GetDatabaseVersion())) {
        TelemLogDebug("SqliteDatabase | Init | creating database");
        CreateDatabase();
        SetDatabaseVersion(GetLatestDatabaseVersion());
    }
    TelemLogDebug("SqliteDatabase | Init | initializing database");
    InitializeDatabase();
    // With a limit of 1 the check returns a single row, which is "ok" only for a clean file.
    SQLite::Statement check(*database, "PRAGMA integrity_check(1)");
    if (!check.executeStep() || check.getColumn(0).getText() != std::string("ok")) {
        TelemLogError("SqliteDatabase | Init | ERROR: database integrity check failed");
        integrityFailed = true;
        throw std::runtime_error("database integrity check failed");
    }
}

void SqliteDatabase::Close()
{
    if (!database)
        return;
    ShutdownDatabase();
    database.reset();
}

bool SqliteDatabase::UpgradeDatabase(long long version)
{
    // A step that returns the version it was given has made no progress, and the loop stops there
    // instead of repeating it. For example, 1 goes to 2, then 3, and the loop ends when 3 is the
    // latest.
    while (version != GetLatestDatabaseVersion()) {
        TelemLogDebug("SqliteDatabase | UpgradeDatabase | upgrading version %lld", version);
        const long long next = UpgradeDatabaseVersion(version);
        if (next == version)
            break;
        version = next;
    }
    // The stored version is read again because the steps' return values alone do not show what was
    // written to the file.
    const long long now = GetDatabaseVersion();
    if (now != GetLatestDatabaseVersion()) {
        TelemLogError("SqliteDatabase | UpgradeDatabase | upgrade failed, could not upgrade version %lld", now);
        return false;
    }
    return true;
}

long long SqliteDatabase::GetDatabaseVersion()
{
    SQLite::Statement query(*database, "PRAGMA user_version");
    // A query that yields no row counts as version 0, which makes the upgrade start from the
    // beginning.
    if (!query.executeStep())
        return 0;
    return query.getColumn(0).getInt64();
}

long long SqliteDatabase::SetDatabaseVersion(long long version)
{
    database->exec("PRAGMA user_version = " + std::to_string(version));
    return version;
}

void SqliteDatabase::CreateDatabase()
{
    // The subclass's step from version 0 is what builds the schema.
    UpgradeDatabaseVersion(0);
}

void SqliteDatabase::Reset()
{
    std::lock_guard<std::mutex> lock(openMutex);
    // Rebuilds the schema unconditionally under the same lock as Open.
    Init(true);
}

void SqliteDatabase::Query(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Text that fails to format or does not fit in 1024 bytes is not run.
    if (length < 0 || length >= static_cast<int>(sizeof text))
        return;
    database->exec(text);
}

} // namespace Telemetry
