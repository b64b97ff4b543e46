// Downloading 256 KiB to an STM32 in USB DFU mode through the whole road of the STM32 DFU bridge
// driver (enumerate 0483:DF11, prepare, erase, download in 2048-byte blocks, leave) to the simulated
// device, beside the protocol's own bound: the fixed 5 ms sleep before each status wait (the erase,
// then an address and a data command per block) plus the poll times the device asks for. ratio is the
// run's wall time over that bound; road_cpu_ms the thread CPU time the road itself took.
#include "BridgeRoad.h"
#include "STM32dfuChipBridgeEntryPoint.h"

#include "stm32/Stm32BridgeLink.h"

#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<sim::ASMediaBridge> stm32Bridge()
{
    auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(16),
        sim::ASMediaBridge::makeConfig("DFU0001", "Mirrane", "Drive", 0x2B61, 0x2014),
        sim::ASMediaBridge::Version { 1, 2, 3, 4, 5, 6 });
    bridge->attach(
        std::make_shared<sim::Stm32BridgeLink>(std::make_shared<sim::Stm32Micro>(sim::Stm32Micro::Settings())));
    return bridge;
}

void Download256KiB(benchmark::State& state)
{
    BridgeRoad road(stm32Bridge(), 0x2B61, 0x2014, "DFU0001");
    sim::Stm32DfuConfig config;
    config.flashSize = 512 * 1024;
    const auto device = road.machine.peripherals().plugDfu(config);
    Talvo::STM32dfuChipBridgeEntryPoint chip(Talvo::ChipSubGroupType::ASMQuorrin, road.handle);

    const std::vector<std::uint8_t> image = patternImage(256 * 1024, 11, 1);
    const nlohmann::json update = memoryUpdate(image);

    Talvo::Clock::Duration wall(0);
    std::chrono::nanoseconds cpu(0);
    for (auto _ : state) {
        const auto start = Talvo::Clock::steadyNow();
        const auto startCpu = threadCpuTime();
        if (!chip.update(update))
            state.SkipWithError("the download failed");
        cpu += threadCpuTime() - startCpu;
        wall += Talvo::Clock::steadyNow() - start;
    }
    const double blocks = static_cast<double>((image.size() + 2047) / 2048);
    const double busy = static_cast<double>(config.busyReplies);
    const double boundMs = 5.0 * (1 + 2 * blocks) + busy * (config.erasePollMs + 2 * blocks * config.commandPollMs);
    const double iterations = static_cast<double>(state.iterations());
    const double wallMs = std::chrono::duration<double, std::milli>(wall).count() / iterations;
    state.counters["bound_ms"] = boundMs;
    state.counters["wall_ms"] = wallMs;
    state.counters["ratio"] = wallMs / boundMs;
    // The road's own work, apart from the sleeps (robust on a busy machine, where sleeps overshoot).
    state.counters["road_cpu_ms"] = std::chrono::duration<double, std::milli>(cpu).count() / iterations;
}
BENCHMARK(Download256KiB)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
