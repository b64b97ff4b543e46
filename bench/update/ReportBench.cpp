// A device report over 32 drives behind ASMedia bridges, with the simulated USB link's time switched
// on, beside the slowest chip group's enumeration alone, measured in the same run. The groups run in
// parallel, so the report should cost little more than its slowest group: ratio = report / slowest
// group; the goal is under 1.2. commands_per_chip: bridge commands of one report per reported chip.
#include "Clock.h"
#include "UpdateManager.h"
#include "UpdateManagerData.h"
#include "VendorIds.h"

#include "asmedia/ASMediaDrive.h"
#include "scsi/KernelDrives.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Data = Talvo::UpdateManager::Data;

struct Rig {
    sim::Machine machine;
    sim::KernelDrives kernelDrives { machine };
    std::vector<std::shared_ptr<sim::ASMediaBridge>> bridges;
    std::vector<std::unique_ptr<sim::ASMediaDrive>> drives;

    // Tamsel drives (groups 1 and 4), Quib drives (groups 1 and 3) and Yskra drives (group 1).
    Rig()
    {
        const std::pair<std::uint16_t, std::uint16_t> identities[] = { { Talvo::MirraneVendorId, 0x2021 },
            { Talvo::MirraneVendorId, 0xAA17 }, { Talvo::TalvoVendorId, 0x1096 }, { Talvo::MirraneVendorId, 0x2001 } };
        for (int i = 0; i < 32; ++i) {
            const auto identity = identities[i % 4];
            const std::string serial = "BN" + std::to_string(100000 + i);
            auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(15),
                sim::ASMediaBridge::makeConfig(serial, "Mirrane", "Drive", identity.first, identity.second),
                sim::ASMediaBridge::Version { 1, 2, 3, 4, 5, 6 });
            sim::DriveSpec spec;
            spec.vendorId = identity.first;
            spec.productId = identity.second;
            spec.serial = serial;
            spec.size = 1ull << 30;
            drives.push_back(std::make_unique<sim::ASMediaDrive>(machine, kernelDrives, bridge, spec));
            bridge->usbTiming().setEnabled(true);
            bridges.push_back(bridge);
        }
    }

    std::size_t commands() const
    {
        std::size_t count = 0;
        for (const auto& bridge : bridges)
            count += bridge->commandLog().size();
        return count;
    }
    void clearLogs()
    {
        for (const auto& bridge : bridges)
            bridge->clearLog();
    }
};

template <class F> double millisecondsOf(F&& run)
{
    const auto start = Talvo::Clock::steadyNow();
    run();
    return std::chrono::duration<double, std::milli>(Talvo::Clock::steadyNow() - start).count();
}

void Report32Drives(benchmark::State& state)
{
    Rig rig;
    Talvo::UpdateManager manager;
    double report = 0;
    double slowest = 0;
    double chips = 0;
    double commands = 0;
    for (auto _ : state) {
        rig.clearLogs();
        std::string text;
        report += millisecondsOf([&] { text = manager.fillJSON(nullptr); });
        commands += static_cast<double>(rig.commands());
        chips += static_cast<double>(nlohmann::json::parse(text).size());
        double group = 0;
        for (auto operation : { &Data::getConnectedASMediaDriveControllers, &Data::getConnectedNXPControllers,
                 &Data::getConnectedSCSItoNXPBridgeControllers, &Data::getConnectedSCSItoSTM32BridgeControllers,
                 &Data::getConnectedJMicronToNVMEBridgeControllers, &Data::getConnectedSTM32dfuBridgeControllers,
                 &Data::getConnectedHIDdfuControllers, &Data::getConnectedJMicronChipControllers })
            group = std::max(group, millisecondsOf([&] { operation({}); }));
        slowest += group;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["report_ms"] = report / n;
    state.counters["slowest_group_ms"] = slowest / n;
    state.counters["ratio"] = report / slowest;
    state.counters["chips"] = chips / n;
    state.counters["commands_per_chip"] = commands / chips;
    for (auto& bridge : rig.bridges)
        bridge->clearLog();
}
BENCHMARK(Report32Drives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
