#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchSupport.h"

namespace {

// The bound: the same row, one prepared statement, its own transaction, the store's pragmas.
void BM_RawInsert(benchmark::State& state)
{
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
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, "Pellor", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row.c_str(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "not_processed", -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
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
    TelemetryFlush();
}
BENCHMARK(BM_TelemetrySend);

// Latency of each send while another thread keeps flushing (every flush reads the store and uploads).
void BM_TelemetrySendDuringPasses(benchmark::State& state)
{
    benchLibrary();
    std::atomic<bool> done { false };
    std::thread flusher([&] {
        while (!done)
            TelemetryFlush();
    });
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const std::string document = "{\"payload\":[" + usageEvent(n++) + "]}";
        const auto start = std::chrono::steady_clock::now();
        TelemetrySend("Pellor", document.c_str());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    done = true;
    flusher.join();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_TelemetrySendDuringPasses)->Iterations(5000);

} // namespace
