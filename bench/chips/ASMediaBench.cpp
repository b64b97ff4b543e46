// Reading the version and flashing a 60 KiB image through the whole road (discovery, the engine's
// pass-through, the device-access library, the kernel extension and the simulated disk) to a simulated
// ASMedia bridge, beside what the same commands cost on USB 2.0 (device_us, from the bridge's model).
// Arguments as in RoadMeasure.h.
#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"
#include "BridgeRoad.h"

#include <benchmark/benchmark.h>

namespace {

using sim::ASMediaBridge;

struct Road : BridgeRoad {
    Road()
        : BridgeRoad(std::make_shared<ASMediaBridge>(ASMediaBridge::chipOfSubGroup(5),
                         ASMediaBridge::makeConfig("SER0001", "Mirrane", "Drive", 0x174C, 0x55AA),
                         ASMediaBridge::Version { 1, 2, 3, 4, 5, 6 }),
            0x174C, 0x55AA, "SER0001")
        , chip(std::make_unique<Talvo::AbstractASMediaUSBtoSATAbridgeChipEntryPoint>(
              Talvo::ChipSubGroupType::ASM1153, handle))
    {
    }

    std::unique_ptr<Talvo::AbstractASMediaUSBtoSATAbridgeChipEntryPoint> chip;
};

template <class Operation> void measure(benchmark::State& state, Road& road, Operation operation)
{
    measureOnRoad(state, road.model->usbTiming(), operation, [&road] {
        road.model->clearLog();
        road.disk->clearLog();
    });
}

void ReadVersion(benchmark::State& state)
{
    Road road;
    measure(state, road, [&road] { benchmark::DoNotOptimize(road.chip->getFirmwareVersion()); });
}
BENCHMARK(ReadVersion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same register read sent straight through the pass-through, without the driver: the road's own
// share of ReadVersion.
void ReadVersionRegisterOnly(benchmark::State& state)
{
    Road road;
    const Talvo::SCSIPassthrough passthrough(road.handle);
    const std::vector<std::uint8_t> cdb { 0xE4, 6, 0, 0x07, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    std::uint8_t version[6] = {};
    measure(state, road, [&] {
        if (!passthrough.sendCommand(Talvo::SCSICommandTypeDataIn, sizeof version, cdb, version))
            state.SkipWithError("the read failed");
    });
}
BENCHMARK(ReadVersionRegisterOnly)->Arg(0)->Unit(benchmark::kMicrosecond);

void Flash60KiB(benchmark::State& state)
{
    Road road;
    const std::vector<std::uint8_t> binary = ASMediaBridge::makeFirmwareBinary(60 * 1024, { 9, 9, 9, 9, 9, 9 });
    const nlohmann::json update = memoryUpdate(binary);
    measure(state, road, [&] {
        if (!road.chip->update(update))
            state.SkipWithError("the flash failed");
    });
}
BENCHMARK(Flash60KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
