#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "BenchSupport.h"
#include "TelemetryEvent.h"
#include "UploadRequest.h"

namespace {

constexpr int kEvents = 10000;
constexpr int kBatch = 100;

std::string allEvents()
{
    std::string text = "{\"payload\":[";
    for (int i = 0; i < kEvents; ++i)
        text += (i ? "," : "") + usageEvent(i);
    return text + "]}";
}

void BM_Flush10000Events(benchmark::State& state)
{
    telemetrytest::LoopbackServer& server = benchLibrary();
    const std::string document = allEvents();
    TelemetryFlush();
    for (auto _ : state) {
        state.PauseTiming();
        TelemetrySend("Pellor", document.c_str()); // one transaction: 10,000 rows
        const size_t before = server.requests().size();
        state.ResumeTiming();
        TelemetryFlush();
        state.PauseTiming();
        if (server.requests().size() - before != kEvents / kBatch)
            state.SkipWithError("the flush did not make 100 requests");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Flush10000Events)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The bound: the same 100 bodies, one after another, over one reused connection.
void BM_SameBodiesOneConnection(benchmark::State& state)
{
    telemetrytest::LoopbackServer& server = benchLibrary();
    std::vector<std::string> bodies;
    for (int b = 0; b < kEvents / kBatch; ++b) {
        Json::Value batch(Json::arrayValue);
        for (int i = 0; i < kBatch; ++i)
            batch.append(Telemetry::parseJson(usageEvent(b * kBatch + i)));
        bodies.push_back(
            Telemetry::buildRequestBody(Telemetry::TelemetryEvent(batch, Json::Value()), "cid", "hid", "Pellor", true));
    }
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_slist* connectTo = curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(server.port())).c_str());
    const std::string ca = telemetrytest::LoopbackServer::certificateDir() + "/ca.pem";
    curl_easy_setopt(curl, CURLOPT_URL, Telemetry::getURL("Pellor", "prod", true).c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    for (auto _ : state) {
        for (const std::string& body : bodies) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            long status = 0;
            if (curl_easy_perform(curl) != CURLE_OK
                || (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 204))
                state.SkipWithError("a request failed");
        }
    }
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_SameBodiesOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
