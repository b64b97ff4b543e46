/*
 * Measures the cost of storing one telemetry event in three ways: a bare SQLite insert of the same
 * row into a table shaped like the store's, the library's TelemetrySend of a one-event document,
 * and each send's latency while batch passes run. BM_RawInsert gives the figure the library call
 * is compared with. Each library benchmark calls benchLibrary() first.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchSupport.h"

namespace {

// This sets both the number of documents prepared and the iteration count of the during-passes
// run, so the two stay equal.
constexpr int kDuringPasses = 5000;

// The bound: the same row, one prepared statement, its own transaction, the store's pragmas.
void BM_RawInsert(benchmark::State& state)
{
    // The process id keeps parallel runs apart, and the remove drops any file left behind by an
    // earlier run with the same id.
    const std::string path = std::filesystem::temp_directory_path() / ("raw-insert-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
        "CREATE TABLE KinesisTelemetryEvent(id INTEGER PRIMARY KEY UNIQUE NOT NULL, request_type TEXT, payload "
        "TEXT NOT NULL, status TEXT)",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT OR IGNORE INTO KinesisTelemetryEvent(request_type, payload, status) VALUES (?, ?, ?)", -1, &insert,
        nullptr);
    const std::string row = Telemetry::jsonToString(Telemetry::parseJson(usageEvent(1)));
    for (auto _ : state) {
        // Each insert commits its own transaction, like a lone stored event; synchronous=OFF and
        // the in-memory journal keep the commit from waiting on the disk.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, "Pellor", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row.c_str(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "not_processed", -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // Resetting lets the one prepared statement run again in the next iteration, where its
        // parameters are bound anew.
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RawInsert);

void BM_TelemetrySend(benchmark::State& state)
{
    benchLibrary();
    const std::string document = "{\"payload\":[" + usageEvent(1) + "]}";
    for (auto _ : state)
        TelemetrySend("Pellor", document.c_str());
    // This clears the rows the loop stored, so later benchmarks do not start with that backlog.
    TelemetryFlush();
}
BENCHMARK(BM_TelemetrySend);

// Latency of each send while batch passes run; the documents are made beforehand.
void BM_TelemetrySendDuringPasses(benchmark::State& state)
{
    benchLibrary();
    std::vector<std::string> documents;
    for (int n = 0; n < kDuringPasses; ++n)
        documents.push_back("{\"payload\":[" + usageEvent(n) + "]}");
    latencyDuringPasses(state, [&](int n) { TelemetrySend("Pellor", documents[static_cast<size_t>(n)].c_str()); });
}
BENCHMARK(BM_TelemetrySendDuringPasses)->Iterations(kDuringPasses);

} // namespace
