// Reading the version and flashing a 60 KiB image on a simulated ASMedia bridge that charges USB 2.0
// transfer time, beside that charged time itself: the difference is what the driver and the road to
// the device add.
#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"
#include "Clock.h"

#include "support/DiskBus.h"
#include "support/LoopbackDrive.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

using sim::ASMediaBridge;

struct Road {
    Road()
        : model(std::make_shared<ASMediaBridge>(ASMediaBridge::chipOfSubGroup(5),
            ASMediaBridge::makeConfig("SER0001", "Mirrane", "Drive", 0x174C, 0x55AA),
            ASMediaBridge::Version { 1, 2, 3, 4, 5, 6 }))
        , bus(model)
        , drive(std::make_shared<LoopbackDrive>(bus, LoopbackDrive::Identity()))
        , driver(Talvo::ChipSubGroupType::ASM1153, drive)
    {
        model->setUsbTiming(true);
    }

    std::shared_ptr<ASMediaBridge> model;
    DiskBus bus;
    std::shared_ptr<LoopbackDrive> drive;
    Talvo::AbstractASMediaUSBtoSATAbridgeChipEntryPoint driver;
};

template <class Operation> void measure(benchmark::State& state, Road& road, Operation operation)
{
    const auto chargedBefore = road.model->chargedTime();
    Talvo::Clock::Duration wall(0);
    for (auto _ : state) {
        const auto start = Talvo::Clock::steadyNow();
        operation();
        wall += Talvo::Clock::steadyNow() - start;
        // The simulation's command logs are its own bookkeeping, not part of the road.
        state.PauseTiming();
        road.model->clearLog();
        road.bus.disk().clearLog();
        state.ResumeTiming();
    }
    const auto charged = road.model->chargedTime() - chargedBefore;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["device_us"] = std::chrono::duration<double, std::micro>(charged).count() / iterations;
    state.counters["road_us"] = std::chrono::duration<double, std::micro>(wall - charged).count() / iterations;
    state.counters["road_pct"]
        = 100.0 * static_cast<double>((wall - charged).count()) / static_cast<double>(charged.count());
}

void ReadVersion(benchmark::State& state)
{
    Road road;
    measure(state, road, [&road] { benchmark::DoNotOptimize(road.driver.getFirmwareVersion()); });
}
BENCHMARK(ReadVersion)->Unit(benchmark::kMicrosecond);

void Flash60KiB(benchmark::State& state)
{
    Road road;
    const std::vector<std::uint8_t> binary = ASMediaBridge::makeFirmwareBinary(60 * 1024, { 9, 9, 9, 9, 9, 9 });
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(binary.data());
    const nlohmann::json update { { "MemoryPtr", address.str() }, { "MemorySize", binary.size() } };
    measure(state, road, [&] {
        if (!road.driver.update(update))
            state.SkipWithError("the flash failed");
    });
}
BENCHMARK(Flash60KiB)->Unit(benchmark::kMillisecond);

} // namespace
