// A device report over 32 devices of every family, spread over the eight chip groups, with the
// simulated links' time switched on, beside each chip group's operation alone, measured in the same
// run. The groups run in parallel, so the report should cost little more than its slowest group:
// ratio = report / slowest group; the goal is under 1.2. A group alone is its operation and the
// descriptions of the chips it found; the report reads the descriptions one chip after another on the
// calling thread once every group has ended, so it costs at least the longest group operation plus
// every chip's description (group 8's HID controllers pause 350 ms each for their serial).
// commands_per_chip: commands the drives' bridges received during one report, per reported chip.
#include "Clock.h"
#include "UpdateManager.h"
#include "UpdateManagerData.h"

#include "host/FileSystemRoot.h"
#include "MixedMachine.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Data = Talvo::UpdateManager::Data;
using Family = sim::MixedMachine::Family;

// Four devices in each of the groups' device kinds: twenty drives for group 1 (four of them only its
// own, sixteen shared with groups 3, 4 and 5), four GrelmSSD drives for groups 2 and 7, two NXP HID
// controllers (350 ms each for their serial) and two bootloaders for group 8, four hubs and four
// DFU-mode devices for group 6.
std::vector<Family> devices()
{
    std::vector<Family> families;
    for (int i = 0; i < 4; ++i) {
        families.insert(families.end(),
            { Family::ASMediaDrive, Family::JMicronDrive, Family::NxpBridgeDrive, Family::Stm32BridgeDrive,
                Family::Stm32DfuBridgeDrive, i < 2 ? Family::NxpHid : Family::NxpBootloader, Family::HidDfuHub,
                Family::DfuDevice });
    }
    return families;
}

// Volumes and lock files of the run go to a folder of their own.
struct BenchRoot {
    std::string path
        = (std::filesystem::temp_directory_path() / ("report-bench-" + std::to_string(::getpid()))).string();
    BenchRoot() { platform::host::setFileSystemRoot(path); }
    ~BenchRoot()
    {
        platform::host::setFileSystemRoot("");
        std::filesystem::remove_all(path);
    }
};

template <class F> double millisecondsOf(F&& run)
{
    const auto start = Talvo::Clock::steadyNow();
    run();
    return std::chrono::duration<double, std::milli>(Talvo::Clock::steadyNow() - start).count();
}

void ReportMixed32(benchmark::State& state)
{
    BenchRoot root;
    sim::MixedMachine machine(devices());
    machine.setLinkTiming(true);
    Talvo::UpdateManager manager;
    // In the report's order of groups: 1, 8, 3, 4, 2, 5, 6, 7.
    const std::pair<const char*, Data::ChipList (*)(Talvo::SignatureMap)> groups[]
        = { { "group1_ms", &Data::getConnectedASMediaDriveControllers },
              { "group8_ms", &Data::getConnectedNXPControllers },
              { "group3_ms", &Data::getConnectedSCSItoNXPBridgeControllers },
              { "group4_ms", &Data::getConnectedSCSItoSTM32BridgeControllers },
              { "group2_ms", &Data::getConnectedJMicronToNVMEBridgeControllers },
              { "group5_ms", &Data::getConnectedSTM32dfuBridgeControllers },
              { "group6_ms", &Data::getConnectedHIDdfuControllers },
              { "group7_ms", &Data::getConnectedJMicronChipControllers } };
    // The first report of a process also creates the drives' lock files and the kernel side's first
    // connections: it is counted on its own, and the timed reports are the steady ones.
    const double first = millisecondsOf([&] { manager.fillJSON(nullptr); });
    double report = 0;
    double slowest = 0;
    double chips = 0;
    double commands = 0;
    std::vector<double> alone(std::size(groups), 0.0);
    for (auto _ : state) {
        machine.clearLogs();
        std::string text;
        report += millisecondsOf([&] { text = manager.fillJSON(nullptr); });
        commands += static_cast<double>(machine.bridgeCommands());
        chips += static_cast<double>(nlohmann::json::parse(text).size());
        // A group's operation alone builds its drivers; the report also reads each one's description.
        double group = 0;
        for (std::size_t i = 0; i < std::size(groups); ++i) {
            const double ms = millisecondsOf([&] {
                for (const auto& chip : groups[i].second({}))
                    benchmark::DoNotOptimize(chip->fillJSON());
            });
            alone[i] += ms;
            group = std::max(group, ms);
        }
        slowest += group;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_report_ms"] = first;
    state.counters["report_ms"] = report / n;
    state.counters["slowest_group_ms"] = slowest / n;
    state.counters["ratio"] = report / slowest;
    state.counters["chips"] = chips / n;
    state.counters["commands_per_chip"] = commands / chips;
    for (std::size_t i = 0; i < std::size(groups); ++i)
        state.counters[groups[i].first] = alone[i] / n;
}
BENCHMARK(ReportMixed32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
