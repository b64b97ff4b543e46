#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "BenchSupport.h"
#include "host/Applications.h"
#include "host/MachineFacts.h"
#include "TelemetryClickHandler.h"
#include "TelemetryManager.h"

// A click reported from QML beside the library call it ends in: the handler builds the event, the manager
// the envelope and the wrapper the text, which the library then stores.

namespace {

using Talvo::Telemetry::TelemetryClickHandler;
using Talvo::Telemetry::TelemetryManager;

struct Application {
    Application()
    {
        uploadroute::routeUploadsToLoopback();
        platform::host::setApplicationSupportFolder(benchStoreDir().string());
        manager.setClientID("5F2C6A1E-0B7D-4C39-9E1A-2D4B6F8A0C13");
    }
    TelemetryManager manager; // sets the library up as the application does (one-second passes)
    TelemetryClickHandler clicks { &manager };
};

Application& application()
{
    static Application* a = new Application;
    return *a;
}

// What the wrapper hands the library for one click.
const char kClickText[]
    = R"({"header":{"client_id":"5F2C6A1E-0B7D-4C39-9E1A-2D4B6F8A0C13","request_ts":1765700000000,)"
      R"("request_type":"Pellor"},"payload":[{"activity_id":3,"activity_ts":1765700000000,"app_version":"1.4.0.53",)"
      R"("event_type":"left-click","timestamp":1765700000000,"widget_name":"okButtonArea","x_coord":110,)"
      R"("y_coord":70}]})";

void BM_ClickHandlerAddEvent(benchmark::State& state)
{
    Application& app = application();
    for (auto _ : state)
        app.clicks.addEvent(110, 70, "okButtonArea", 1);
    // The rows go before the next benchmark: the latency under passes is measured over the clicks' own rows,
    // not over a backlog of tens of thousands left by this loop.
    TelemetryFlush();
}
BENCHMARK(BM_ClickHandlerAddEvent);

void BM_TelemetrySendOfTheSameText(benchmark::State& state)
{
    application();
    for (auto _ : state)
        TelemetrySend("Pellor", kClickText);
    TelemetryFlush();
}
BENCHMARK(BM_TelemetrySendOfTheSameText);

// Latency of each click while batch passes run.
void BM_ClickHandlerDuringPasses(benchmark::State& state)
{
    Application& app = application();
    latencyDuringPasses(state, [&](int) { app.clicks.addEvent(110, 70, "okButtonArea", 1); });
}
BENCHMARK(BM_ClickHandlerDuringPasses)->Iterations(5000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
