#include <filesystem>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include "BenchSupport.h"
#include "Event.h"
#include "TelemetryEvent.h"
#include "UploadRequest.h"

// A flush of 10,000 stored events beside the two things it must do, each measured alone: the same request
// bodies over one reused connection (the network part) and the pass's SQL statements on a copy of the
// same store (the database part). Their sum is the bound a flush should not exceed.

namespace {

namespace fs = std::filesystem;

constexpr int kEvents = 10000;
constexpr int kBatch = 100;

std::string allEvents()
{
    std::string text = "{\"payload\":[";
    for (int i = 0; i < kEvents; ++i)
        text += (i ? "," : "") + usageEvent(i);
    return text + "]}";
}

// The documents of the application's calls: one event each.
const std::vector<std::string>& eventDocuments()
{
    static const std::vector<std::string> documents = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kEvents; ++i)
            out.push_back("{\"payload\":[" + usageEvent(i) + "]}");
        return out;
    }();
    return documents;
}

void sendOneByOne()
{
    for (const std::string& document : eventDocuments())
        TelemetrySend("Pellor", document.c_str());
}

fs::path libraryStore()
{
    return benchStoreDir() / "Telemetry" / "Pellor.db";
}

int storedRows(const fs::path& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM KinesisTelemetryEvent", -1, &count, nullptr);
    const int n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return n;
}

// The library's store holding the 10,000 events as TelemetrySend leaves them, copied aside once.
const fs::path& storeTemplate()
{
    static const fs::path path = [] {
        benchLibrary();
        TelemetryFlush();
        sendOneByOne();
        const fs::path copy = benchStoreDir() / "template.db";
        fs::copy_file(libraryStore(), copy, fs::copy_options::overwrite_existing);
        TelemetryFlush();
        return copy;
    }();
    return path;
}

// The network part: the flush's bodies, one after another over one reused connection.
class Connection {
public:
    Connection()
        : curl(curl_easy_init())
        , headers(curl_slist_append(nullptr, "Content-Type: application/json"))
        , ca(telemetrytest::LoopbackServer::certificateDir() + "/ca.pem")
    {
        curl_easy_setopt(curl, CURLOPT_URL, Telemetry::getURL("Pellor", "prod", true).c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
        for (int b = 0; b < kEvents / kBatch; ++b) {
            Json::Value batch(Json::arrayValue);
            for (int i = 0; i < kBatch; ++i)
                batch.append(Telemetry::parseJson(usageEvent(b * kBatch + i)));
            bodies.push_back(Telemetry::buildRequestBody(
                Telemetry::TelemetryEvent(batch, Json::Value()), "cid", "hid", "Pellor", true));
        }
    }
    ~Connection()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }

    bool sendAll()
    {
        for (const std::string& body : bodies) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            long status = 0;
            if (curl_easy_perform(curl) != CURLE_OK
                || (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 204))
                return false;
        }
        return true;
    }

private:
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    CURL* curl;
    curl_slist* headers;
    std::string ca;
    std::vector<std::string> bodies;
};

// The database part: a fresh copy of the store, opened with the library's settings.
class StoreCopy {
public:
    StoreCopy()
        : path(benchStoreDir() / "copy.db")
    {
        fs::copy_file(storeTemplate(), path, fs::copy_options::overwrite_existing);
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA busy_timeout=10000", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
    }
    ~StoreCopy()
    {
        sqlite3_close(db);
        fs::remove(path);
    }

    // The pass's statements: both distinct reads, the rows of the request type, the deletes by id list.
    bool runPass()
    {
        readAll("SELECT request_type,optional_headers FROM TelemetryEvent GROUP BY request_type,optional_headers");
        readAll("SELECT DISTINCT request_type FROM KinesisTelemetryEvent");
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT * FROM KinesisTelemetryEvent WHERE request_type = ? AND status = ?", -1, &rows, nullptr);
        sqlite3_bind_text(rows, 1, "Pellor", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(rows, 2, "not_processed", -1, SQLITE_TRANSIENT);
        std::vector<Telemetry::Event> events;
        while (sqlite3_step(rows) == SQLITE_ROW)
            events.emplace_back(sqlite3_column_int(rows, 0), text(rows, 1), text(rows, 2), text(rows, 3));
        sqlite3_finalize(rows);
        for (size_t from = 0; from < events.size(); from += kBatch) {
            std::string ids;
            for (size_t i = from; i < events.size() && i < from + kBatch; ++i)
                ids += (i > from ? "," : "") + std::to_string(events[i].id);
            sqlite3_stmt* erase = nullptr;
            sqlite3_prepare_v2(
                db, ("DELETE FROM KinesisTelemetryEvent WHERE id IN (" + ids + ")").c_str(), -1, &erase, nullptr);
            sqlite3_step(erase);
            sqlite3_finalize(erase);
        }
        return events.size() == static_cast<size_t>(kEvents);
    }

private:
    static std::string text(sqlite3_stmt* s, int column)
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, column))) : std::string();
    }
    void readAll(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            benchmark::DoNotOptimize(text(s, 0));
        sqlite3_finalize(s);
    }

    fs::path path;
    sqlite3* db = nullptr;
};

void flushAfter(benchmark::State& state, const std::function<void()>& store)
{
    storeTemplate();
    for (auto _ : state) {
        state.PauseTiming();
        store();
        state.ResumeTiming();
        TelemetryFlush();
        state.PauseTiming();
        if (storedRows(libraryStore()) != 0)
            state.SkipWithError("the flush left rows behind");
        state.ResumeTiming();
    }
}

// The events stored as the application stores them, one call each.
void BM_Flush10000Events(benchmark::State& state)
{
    flushAfter(state, &sendOneByOne);
}
BENCHMARK(BM_Flush10000Events)->Unit(benchmark::kMillisecond)->UseRealTime();

// All of them stored by one call. That call frees some 300,000 small JSON nodes at once; the allocator gathers
// them up at the next large allocation of that thread, which is the flush's: this variant shows that cost.
void BM_Flush10000EventsStoredByOneCall(benchmark::State& state)
{
    const std::string document = allEvents();
    flushAfter(state, [&document] { TelemetrySend("Pellor", document.c_str()); });
}
BENCHMARK(BM_Flush10000EventsStoredByOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NetworkPart(benchmark::State& state)
{
    Connection connection;
    for (auto _ : state)
        if (!connection.sendAll())
            state.SkipWithError("a request failed");
}
BENCHMARK(BM_NetworkPart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatabasePart(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<StoreCopy>();
        state.ResumeTiming();
        if (!copy->runPass())
            state.SkipWithError("the copy did not hold the events");
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DatabasePart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bound: both parts one after the other.
void BM_Bound(benchmark::State& state)
{
    Connection connection;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<StoreCopy>();
        state.ResumeTiming();
        if (!copy->runPass() || !connection.sendAll())
            state.SkipWithError("a part failed");
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Bound)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
