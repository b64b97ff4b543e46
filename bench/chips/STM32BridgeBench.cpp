// Flashing 128 KiB into an STM32 behind a drive's bridge through the whole road (discovery, the
// engine's pass-through, the device-access library, the kernel extension, the simulated bridge and
// the STM32's I2C system bootloader), beside what the device itself costs: every bridge command three
// USB 2.0 microframes plus 1/13 microframe per 512 bytes, and every I2C byte nine bit times at 400 kHz
// (device_us). Argument 0: the device answers at once, so road_pct is the driver's and the road's
// thread CPU time against the device's cost. Argument 1: the device also takes its time, and
// wall_pct is the whole run's wall time against it.
#include "BridgeRoad.h"
#include "Clock.h"
#include "SCSItoSTM32ChipBridgeEntryPoint.h"

#include "stm32/Stm32BridgeLink.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

std::shared_ptr<sim::ASMediaBridge> bridgeWith(const std::shared_ptr<sim::Stm32BridgeLink>& link)
{
    auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(15),
        sim::ASMediaBridge::makeConfig("STM0001", "Mirrane", "Drive", 0x2B61, 0x2001),
        sim::ASMediaBridge::Version { 1, 2, 3, 4, 5, 6 });
    bridge->attach(link);
    return bridge;
}

sim::Stm32Micro::Settings instantRestart()
{
    sim::Stm32Micro::Settings settings;
    settings.restartTime = Talvo::Clock::Duration::zero();
    return settings;
}

struct Road {
    Road()
        : micro(std::make_shared<sim::Stm32Micro>(instantRestart()))
        , link(std::make_shared<sim::Stm32BridgeLink>(micro))
        , road(bridgeWith(link), 0x2B61, 0x2001, "STM0001")
        , chip(std::make_unique<Talvo::SCSItoSTM32ChipBridgeEntryPoint>(
              Talvo::ChipSubGroupType::STM32_ASMediaBridgeTamsel, road.handle))
    {
        // The one-second pause of the switch is not part of the measured flash.
        Talvo::ScopedClockFactor fast(1000);
        if (!chip->switchToUpdateMode())
            throw std::runtime_error("the switch to update mode failed");
    }

    std::chrono::nanoseconds deviceCharged() const { return road.model->usbTiming().charged() + link->i2cCharged(); }

    std::shared_ptr<sim::Stm32Micro> micro;
    std::shared_ptr<sim::Stm32BridgeLink> link;
    BridgeRoad road;
    std::unique_ptr<Talvo::SCSItoSTM32ChipBridgeEntryPoint> chip;
};

void Flash128KiB(benchmark::State& state)
{
    Road road;
    const std::vector<std::uint8_t> image = patternImage(128 * 1024, 7, 3);
    const nlohmann::json update = memoryUpdate(image);

    const bool deviceTime = state.range(0) != 0;
    road.road.model->usbTiming().setEnabled(deviceTime);
    road.link->setTimingEnabled(deviceTime);
    const auto chargedBefore = road.deviceCharged();
    Talvo::Clock::Duration wall(0);
    std::chrono::nanoseconds cpu(0);
    for (auto _ : state) {
        const auto start = Talvo::Clock::steadyNow();
        const auto startCpu = threadCpuTime();
        if (!road.chip->update(update))
            state.SkipWithError("the flash failed");
        cpu += threadCpuTime() - startCpu;
        wall += Talvo::Clock::steadyNow() - start;
        // The simulation's command logs are its own bookkeeping, not part of the road.
        state.PauseTiming();
        road.road.model->clearLog();
        road.road.disk->clearLog();
        state.ResumeTiming();
    }
    const auto charged = road.deviceCharged() - chargedBefore;
    const double iterations = static_cast<double>(state.iterations());
    const auto perCall = [iterations](std::chrono::nanoseconds d) {
        return std::chrono::duration<double, std::milli>(d).count() / iterations;
    };
    state.counters["device_ms"] = perCall(charged);
    state.counters["wall_ms"] = perCall(wall);
    if (deviceTime) {
        state.counters["wall_pct"] = 100.0 * static_cast<double>(wall.count()) / static_cast<double>(charged.count());
    } else {
        state.counters["road_cpu_ms"] = perCall(cpu);
        state.counters["road_pct"] = 100.0 * static_cast<double>(cpu.count()) / static_cast<double>(charged.count());
    }
}
BENCHMARK(Flash128KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
