#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "LoopbackServer.h"
#include "Telemetry.h"
#include "TelemetryUtils.h"

// The library's store folder for this run.
inline std::filesystem::path benchStoreDir()
{
    static const std::filesystem::path dir = [] {
        const auto d = std::filesystem::temp_directory_path() / ("telemetry-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// The library set up as the application does (periodic batches, stream mode), uploading to the lean
// server; no scheduled pass comes during a run.
inline void benchLibrary()
{
    static const bool ready = [] {
        uploadroute::routeUploadsToLoopback();
        Json::Value config(Json::objectValue);
        const std::string prefix = "com.mirrane.telemetry.client.";
        config[prefix + "database.directory.path"] = benchStoreDir().string();
        config[prefix + "environment"] = "prod";
        config[prefix + "kinesis"] = true;
        config[prefix + "periodic.interval.milliseconds"] = 3600000;
        TelemetryInit("5F2C6A1E-0B7D-4C39-9E1A-2D4B6F8A0C13", "5F2C6A1E-0B7D-4C39-9E1A-2D4B6F8A0C13", "Pellor",
            Telemetry::jsonToString(config).c_str());
        return true;
    }();
    (void)ready;
}

// One usage event about the size the application sends (some 300 bytes).
inline std::string usageEvent(int n)
{
    return "{\"event_type\":\"page_view\",\"page\":\"UpdatePage\",\"session_id\":\"0d6c1f1e-5b2a-4f53-a1de-"
           "77c3b0c4a8e2\","
           "\"app_version\":\"1.4.0.53\",\"os_version\":\"14.2.1\",\"device\":{\"vid\":\"174c\",\"pid\":\"2362\","
           "\"serial\":\"WD-0000000000"
        + std::to_string(n % 10) + "\",\"firmware\":\"2.13.0\"},\"sequence\":" + std::to_string(n)
        + ",\"duration_ms\":1234}";
}

// Times `call` once per iteration while another thread keeps flushing (every flush reads the store and
// uploads); reports the median, the 99th percentile and the maximum.
inline void latencyDuringPasses(benchmark::State& state, const std::function<void(int n)>& call)
{
    std::atomic<bool> done { false };
    std::thread flusher([&] {
        while (!done)
            TelemetryFlush();
    });
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call(n++);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    done = true;
    flusher.join();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}
