// One whole update task per class, from start to the finished status, over the real drivers, the
// pass-through, the kernel extension and the simulated devices with their USB time switched on. Beside
// each stands its protocol bound (bound_us): the simulated link's time for the commands the protocol
// needs plus the pauses the family fixes. ratio = wall time / bound; the goal is at most 1.2.
#include "Clock.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"
#include "UpdateTask_JmicronChip.h"
#include "UpdateTask_JmicronToNVMEbridge.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"
#include "VendorIds.h"

#include "host/FileSystemRoot.h"
#include "jmicron/JMicronDrive.h"
#include "nxp/NxpBehindBridge.h"
#include "nxp/NxpController.h"

#include "asmedia/ASMediaDrive.h"
#include "scsi/KernelDrives.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

nlohmann::json memoryUpdate(const Bytes& image)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(image.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", image.size() } };
}

// Starts a task and waits for its finished status through the callback, as the application does.
class Finish {
public:
    explicit Finish(Talvo::IUpdateTask& task)
        : m_task(task)
    {
        task.installStatusChangedClb(&Finish::onStatus, this);
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_done; });
    }

private:
    static void onStatus(void* self)
    {
        auto& f = *static_cast<Finish*>(self);
        if (f.m_task.getStatus() != Talvo::TaskStatus::Finished)
            return;
        std::lock_guard<std::mutex> lock(f.m_mutex);
        f.m_done = true;
        f.m_cv.notify_all();
    }

    Talvo::IUpdateTask& m_task;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

// Runs `makeTask()` to its end once per iteration; `charged()` gives the link time spent so far,
// `pauses` is what the family's fixed pauses add to each run.
void measure(benchmark::State& state, const std::function<std::unique_ptr<Talvo::IUpdateTask>()>& makeTask,
    const std::function<std::chrono::nanoseconds()>& charged, std::chrono::nanoseconds pauses)
{
    const auto chargedBefore = charged();
    Talvo::Clock::Duration wall(0);
    for (auto _ : state) {
        const auto task = makeTask();
        Finish finish(*task);
        const auto start = Talvo::Clock::steadyNow();
        task->start();
        finish.wait();
        wall += Talvo::Clock::steadyNow() - start;
        if (task->getResult() != Talvo::TaskResult::Success)
            state.SkipWithError("the task failed");
    }
    const double n = static_cast<double>(state.iterations());
    const auto bound = (charged() - chargedBefore) + pauses * state.iterations();
    state.counters["bound_us"] = std::chrono::duration<double, std::micro>(bound).count() / n;
    state.counters["wall_us"] = std::chrono::duration<double, std::micro>(wall).count() / n;
    state.counters["ratio"] = static_cast<double>(wall.count()) / static_cast<double>(bound.count());
}

// A 60 KiB image to an ASM1153 bridge.
void ASMediaDriveTask(benchmark::State& state)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(5),
        sim::ASMediaBridge::makeConfig("SER0001", "Mirrane", "Drive", 0x174C, 0x55AA),
        sim::ASMediaBridge::Version { 1, 2, 3, 4, 5, 6 });
    sim::DriveSpec spec;
    spec.vendorId = 0x174C;
    spec.productId = 0x55AA;
    spec.serial = "SER0001";
    spec.size = 1ull << 30;
    sim::ASMediaDrive drive(machine, kernelDrives, bridge, spec);
    bridge->usbTiming().setEnabled(state.range(0) != 0);
    const Bytes image = sim::ASMediaBridge::makeFirmwareBinary(60 * 1024, { 9, 9, 9, 9, 9, 9 });
    measure(
        state,
        [&image] {
            return std::make_unique<Talvo::UpdateTask_ASMediaUSBtoSATAbridge>(
                std::vector<Talvo::VidPidType> { { 0x174C, 0x55AA } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::ASM1153);
        },
        [&bridge] { return bridge->usbTiming().charged(); }, std::chrono::nanoseconds(0));
    bridge->clearLog();
}
BENCHMARK(ASMediaDriveTask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

sim::DriveSpec driveSpec(std::uint16_t vendorId, std::uint16_t productId)
{
    sim::DriveSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.serial = "SER0001";
    spec.size = 1ull << 30;
    return spec;
}

// A 48 KiB image (and the NVRAM block after it) to a JMicron bridge chip.
void JMicronChipTask(benchmark::State& state)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    sim::JMicronBridge::Chip chip;
    chip.firmwareSize = 48 * 1024;
    auto bridge = std::make_shared<sim::JMicronBridge>(chip);
    sim::JMicronDrive drive(machine, kernelDrives, bridge, driveSpec(Talvo::TalvoVendorId, 0x10CD));
    bridge->usbTiming().setEnabled(true);
    Bytes image = sim::JMicronBridge::makeFirmwareImage(chip.firmwareSize, { 6, 2, 0, 0x1C });
    image.insert(image.end(), 512, 0x00);
    measure(
        state,
        [&image] {
            return std::make_unique<Talvo::UpdateTask_JmicronChip>(
                std::vector<Talvo::VidPidType> { { Talvo::TalvoVendorId, 0x10CD } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::JMicronChip);
        },
        [&bridge] { return bridge->usbTiming().charged(); }, std::chrono::nanoseconds(0));
}
BENCHMARK(JMicronChipTask)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 300 KiB image to the NVMe SSD behind a JMicron bridge.
void JMicronToNVMETask(benchmark::State& state)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    auto ssd = std::make_shared<sim::NvmeTunnelBridge>();
    auto bridge = std::make_shared<sim::JMicronBridge>(sim::JMicronBridge::Chip {}, ssd);
    sim::JMicronDrive drive(machine, kernelDrives, bridge, driveSpec(Talvo::TalvoVendorId, 0x10CD));
    bridge->usbTiming().setEnabled(true);
    ssd->usbTiming().setEnabled(true);
    Bytes image(300 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::copy_n("KWPDC105", 8, image.begin());
    measure(
        state,
        [&image] {
            return std::make_unique<Talvo::UpdateTask_JmicronToNVMEbridge>(
                std::vector<Talvo::VidPidType> { { Talvo::TalvoVendorId, 0x10CD } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::JMCXKSSD);
        },
        [&bridge, &ssd] { return bridge->usbTiming().charged() + ssd->usbTiming().charged(); },
        std::chrono::nanoseconds(0));
}
BENCHMARK(JMicronToNVMETask)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24 KiB image to an NXP behind a bridge: the bound adds the controller's 300 ms restart into its
// bootloader, the first 5 ms volume poll and the 2 s pause before the eject.
void SCSItoNXPTask(benchmark::State& state)
{
    const std::string root = std::filesystem::temp_directory_path().string() + "/update-bench-root";
    std::filesystem::remove_all(root);
    platform::host::setFileSystemRoot(root);
    {
        sim::Machine machine;
        sim::KernelDrives kernelDrives(machine);
        auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(13),
            sim::ASMediaBridge::makeConfig("NXPBRIDGE0001", "Mirrane", "Quib", Talvo::MirraneVendorId, 0xAA17),
            sim::ASMediaBridge::Version {});
        sim::ASMediaDrive drive(machine, kernelDrives, bridge, driveSpec(Talvo::MirraneVendorId, 0xAA17));
        auto controller = std::make_shared<sim::NxpController>(
            machine, sim::makeNxpImage(8192, { 0x0D, 0x01, 0, 0, 1 }), "NXPCHIP");
        bridge->attach(std::make_shared<sim::NxpBehindBridge>(controller, std::chrono::milliseconds(300)));
        bridge->usbTiming().setEnabled(true);
        const Bytes image = sim::makeNxpImage(24 * 1024, { 0x0D, 0x02, 0, 1, 0 });
        nlohmann::json update = memoryUpdate(image);
        update["Specific"] = { { "VID", "0x2B61" }, { "PID", "0xAA17" } };
        measure(
            state,
            [&update, &controller] {
                controller->waitIdle();
                return std::make_unique<Talvo::UpdateTask_SCSItoNXPChipBridge>(
                    std::vector<Talvo::VidPidType> { { 0x1FC9, 0x0017 } }, update,
                    Talvo::ChipSubGroupType::NXP_ASMediaBridgeQuib);
            },
            [&bridge] { return bridge->usbTiming().charged(); },
            std::chrono::milliseconds(300) + std::chrono::milliseconds(5) + std::chrono::seconds(2));
        controller->waitIdle();
        bridge->attach(nullptr);
    }
    platform::host::setFileSystemRoot("");
}
BENCHMARK(SCSItoNXPTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
