// One whole update task per class, from start to the finished status, over the real drivers, the
// pass-through, the kernel extension and the simulated devices with their USB time switched on. Beside
// each stands its protocol bound (bound_us): the simulated link's time for the commands the protocol
// needs plus the pauses the family fixes. ratio = wall time / bound; the goal is at most 1.2. With
// argument 0 the link time is charged but not spent, so the wall time is what the code itself takes.
// cpu_us is the CPU time of the whole process (all threads) per run: on a loaded machine a run whose
// wall time is well above its bound and its CPU time waited for a processor.
#include "Clock.h"
#include "FirmwareFiller.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"
#include "UpdateTask_DFUChipBridge.h"
#include "UpdateTask_HIDdfuChipBridge.h"
#include "UpdateTask_JmicronChip.h"
#include "UpdateTask_JmicronToNVMEbridge.h"
#include "UpdateTask_NXP.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"
#include "UpdateTask_SCSItoSTM32ChipBridge.h"
#include "UpdateTask_STM32dfuChipBridge.h"
#include "VendorIds.h"

#include "host/FileSystemRoot.h"
#include "jmicron/JMicronDrive.h"
#include "kernel/KernelLog.h"
#include "nvme/NvmeFirmwareImage.h"
#include "nxp/NxpBehindBridge.h"
#include "nxp/NxpController.h"
#include "stm32/Stm32BridgeLink.h"
#include "stm32/Stm32DfuSwitch.h"
#include "stm32/Stm32HidHub.h"

#include "asmedia/ASMediaDrive.h"
#include "scsi/KernelDrives.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

std::chrono::microseconds processCpu()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros
        = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// The command logs of a drive's disk and bridges keep every payload, and the kernel log every line the
// kernel extension wrote; emptied before each run, so that a run does not pay for what the runs before
// it kept.
template <class Drive, class... Bridges> void clearLogs(Drive& drive, Bridges&... bridges)
{
    drive.disk()->clearLog();
    (bridges.clearLog(), ...);
    kernel::KernelLog::clear();
}

// Runs `makeTask()` to its end once per iteration; `charged()` gives the link time spent so far,
// `pauses` is what the family's fixed pauses add to each run.
void measure(benchmark::State& state, const std::function<std::unique_ptr<Talvo::IUpdateTask>()>& makeTask,
    const std::function<std::chrono::nanoseconds()>& charged, std::chrono::nanoseconds pauses)
{
    const auto chargedBefore = charged();
    Talvo::Clock::Duration wall(0);
    std::chrono::microseconds cpu(0);
    for (auto _ : state) {
        const auto task = makeTask();
        Finish finish(*task);
        const auto cpuBefore = processCpu();
        const auto start = Talvo::Clock::steadyNow();
        task->start();
        finish.wait();
        wall += Talvo::Clock::steadyNow() - start;
        cpu += processCpu() - cpuBefore;
        if (task->getResult() != Talvo::TaskResult::Success)
            state.SkipWithError("the task failed");
    }
    const double n = static_cast<double>(state.iterations());
    const auto bound = (charged() - chargedBefore) + pauses * state.iterations();
    state.counters["wall_us"] = std::chrono::duration<double, std::micro>(wall).count() / n;
    state.counters["cpu_us"] = static_cast<double>(cpu.count()) / n;
    // A run with neither link time nor fixed pauses has no bound to stand beside.
    if (bound.count() == 0)
        return;
    state.counters["bound_us"] = std::chrono::duration<double, std::micro>(bound).count() / n;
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
        [&image, &bridge, &drive] {
            clearLogs(drive, *bridge);
            return std::make_unique<Talvo::UpdateTask_ASMediaUSBtoSATAbridge>(
                std::vector<Talvo::VidPidType> { { 0x174C, 0x55AA } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::ASM1153);
        },
        [&bridge] { return bridge->usbTiming().charged(); }, std::chrono::nanoseconds(0));
}
BENCHMARK(ASMediaDriveTask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The system's paths (volumes, lock files) in a folder of the bench's own while it lives.
class BenchRoot {
public:
    BenchRoot()
    {
        std::filesystem::remove_all(m_root);
        platform::host::setFileSystemRoot(m_root);
    }
    ~BenchRoot()
    {
        platform::host::setFileSystemRoot("");
        std::filesystem::remove_all(m_root);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

private:
    const std::string m_root = std::filesystem::temp_directory_path().string() + "/update-bench-root";
};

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
    bridge->usbTiming().setEnabled(state.range(0) != 0);
    Bytes image = sim::JMicronBridge::makeFirmwareImage(chip.firmwareSize, { 6, 2, 0, 0x1C });
    image.insert(image.end(), 512, 0x00);
    measure(
        state,
        [&image, &bridge, &drive] {
            clearLogs(drive, *bridge);
            return std::make_unique<Talvo::UpdateTask_JmicronChip>(
                std::vector<Talvo::VidPidType> { { Talvo::TalvoVendorId, 0x10CD } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::JMicronChip);
        },
        [&bridge] { return bridge->usbTiming().charged(); }, std::chrono::nanoseconds(0));
}
BENCHMARK(JMicronChipTask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 300 KiB image to the NVMe SSD behind a JMicron bridge.
void JMicronToNVMETask(benchmark::State& state)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    auto ssd = std::make_shared<sim::NvmeTunnelBridge>();
    auto bridge = std::make_shared<sim::JMicronBridge>(sim::JMicronBridge::Chip {}, ssd);
    sim::JMicronDrive drive(machine, kernelDrives, bridge, driveSpec(Talvo::TalvoVendorId, 0x10CD));
    bridge->usbTiming().setEnabled(state.range(0) != 0);
    ssd->usbTiming().setEnabled(state.range(0) != 0);
    const Bytes image = sim::makeNvmeImage(300 * 1024, "KWPDC105");
    measure(
        state,
        [&image, &bridge, &ssd, &drive] {
            clearLogs(drive, *bridge, *ssd);
            return std::make_unique<Talvo::UpdateTask_JmicronToNVMEbridge>(
                std::vector<Talvo::VidPidType> { { Talvo::TalvoVendorId, 0x10CD } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::JMCXKSSD);
        },
        [&bridge, &ssd] { return bridge->usbTiming().charged() + ssd->usbTiming().charged(); },
        std::chrono::nanoseconds(0));
}
BENCHMARK(JMicronToNVMETask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24 KiB image copied to the volume of an NXP in its mass-storage bootloader. The model gives a
// volume copy no link time and the family fixes no pause: there is no bound, only the run's own time.
void NXPTask(benchmark::State& state)
{
    const BenchRoot root;
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    sim::NxpController controller(machine, sim::makeNxpImage(8192, { 0x0D, 0x01, 0, 0, 1 }), "NXPCHIP");
    controller.enterBootloader(std::chrono::milliseconds(0));
    controller.waitIdle();
    const Bytes image = sim::makeNxpImage(24 * 1024, { 0x0D, 0x02, 0, 1, 0 });
    measure(
        state,
        [&image] {
            return std::make_unique<Talvo::UpdateTask_NXP>(std::vector<Talvo::VidPidType> { { 0x1FC9, 0x0017 } },
                memoryUpdate(image), Talvo::ChipSubGroupType::NXP_FlashDrive);
        },
        [] { return std::chrono::nanoseconds(0); }, std::chrono::nanoseconds(0));
    controller.leaveBootloader(std::chrono::milliseconds(0));
    controller.waitIdle();
}
BENCHMARK(NXPTask)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24 KiB image to an NXP behind a bridge: the bound adds the controller's 300 ms restart into its
// bootloader, the first 5 ms volume poll and the 2 s pause before the eject.
void SCSItoNXPTask(benchmark::State& state)
{
    const BenchRoot root;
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
}
BENCHMARK(SCSItoNXPTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

Bytes stm32Image(std::size_t size)
{
    return sim::distinctFiller(size, 11);
}

// What the DFU transport must wait while it writes `imageSize` bytes to the simulated device: before
// each status wait 5 ms, then the poll time of each busy reply (one per command here), for the mass
// erase and an address and a data block per 2 KiB block; the device asks for no pause on leaving.
std::chrono::nanoseconds dfuSleeps(std::size_t imageSize, const sim::Stm32DfuConfig& config)
{
    const auto blocks = static_cast<std::int64_t>((imageSize + 2047) / 2048);
    const auto commands = 1 + 2 * blocks;
    return commands * std::chrono::milliseconds(5) + std::chrono::milliseconds(config.erasePollMs)
        + 2 * blocks * std::chrono::milliseconds(config.commandPollMs) * config.busyReplies;
}

// An STM32 on the I2C bus of an ASMedia bridge, its drive with a mounted volume.
struct BridgedStm32 {
    explicit BridgedStm32(std::uint16_t productId, const sim::Stm32Micro::Settings& settings)
        : micro(std::make_shared<sim::Stm32Micro>(settings))
        , link(std::make_shared<sim::Stm32BridgeLink>(micro))
        , bridge(std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(15),
              sim::ASMediaBridge::makeConfig("STM0001", "Mirrane", "Drive", Talvo::MirraneVendorId, productId),
              sim::ASMediaBridge::Version { 1, 0, 0, 0, 0, 0 }))
        , kernelDrives(machine)
    {
        bridge->attach(link);
        sim::DriveSpec spec = driveSpec(Talvo::MirraneVendorId, productId);
        spec.slices.push_back({ "/Volumes/STM", "hfs", 4096, 1000 });
        drive = std::make_unique<sim::ASMediaDrive>(machine, kernelDrives, bridge, spec);
        bridge->usbTiming().setEnabled(true);
        link->setTimingEnabled(true);
    }
    ~BridgedStm32() { bridge->attach(nullptr); }

    std::chrono::nanoseconds charged() const { return bridge->usbTiming().charged() + link->i2cCharged(); }

    std::shared_ptr<sim::Stm32Micro> micro;
    std::shared_ptr<sim::Stm32BridgeLink> link;
    std::shared_ptr<sim::ASMediaBridge> bridge;
    sim::Machine machine;
    sim::KernelDrives kernelDrives;
    std::unique_ptr<sim::ASMediaDrive> drive;
};

sim::Stm32DfuSwitch::Settings dfuSwitchSettings()
{
    sim::Stm32DfuSwitch::Settings settings;
    settings.dfu.flashSize = 256 * 1024;
    return settings;
}

sim::Stm32Micro::Settings stm32Settings(std::uint8_t bootloaderAddress)
{
    sim::Stm32Micro::Settings settings;
    settings.bootloaderAddress = bootloaderAddress;
    settings.hardwareType = 0x0A;
    return settings;
}

// A 16 KiB image written over the bridge's I2C tunnel: the bound adds the driver's one-second pause
// after the switch and the first 5 ms volume poll.
void SCSItoSTM32Task(benchmark::State& state)
{
    const BenchRoot root;
    const sim::Stm32Micro::Settings settings = stm32Settings(0x5D);
    BridgedStm32 stm32(0x204B, settings);
    const Bytes image = stm32Image(16 * 1024);
    stm32.micro->registerFirmware(image, "2.0.0");
    measure(
        state,
        [&image, &settings] {
            // The STM32 is back in its application before the next run starts.
            Talvo::Clock::sleepFor(settings.restartTime);
            return std::make_unique<Talvo::UpdateTask_SCSItoSTM32ChipBridge>(
                std::vector<Talvo::VidPidType> { { Talvo::MirraneVendorId, 0x204B } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::STM32_ASMediaBridgeTamsel2);
        },
        [&stm32] { return stm32.charged(); }, std::chrono::seconds(1) + std::chrono::milliseconds(5));
    Talvo::Clock::sleepFor(settings.restartTime);
}
BENCHMARK(SCSItoSTM32Task)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 64 KiB image over USB DFU to the STM32 that the bridge restarted into its bootloader: the bound
// adds the driver's one-second pause after the switch and the DFU transport's sleeps.
void STM32dfuBridgeTask(benchmark::State& state)
{
    const BenchRoot root;
    const sim::Stm32Micro::Settings settings = stm32Settings(0x3B);
    BridgedStm32 stm32(0x2001, settings);
    const sim::Stm32DfuSwitch::Settings dfuSettings = dfuSwitchSettings();
    sim::Stm32DfuSwitch dfu(stm32.machine.peripherals(), stm32.micro, dfuSettings);
    stm32.link->onRestart([&dfu](sim::Stm32Micro::Running into) { dfu.restart(into); });
    const Bytes image = stm32Image(64 * 1024);
    stm32.micro->registerFirmware(image, "2.0.0");
    measure(
        state,
        [&image, &settings] {
            Talvo::Clock::sleepFor(settings.restartTime);
            return std::make_unique<Talvo::UpdateTask_STM32dfuChipBridge>(
                std::vector<Talvo::VidPidType> { { Talvo::MirraneVendorId, 0x2001 } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::STM32dfuASMQuorrin);
        },
        [&stm32] { return stm32.charged(); }, std::chrono::seconds(1) + dfuSleeps(image.size(), dfuSettings.dfu));
    Talvo::Clock::sleepFor(settings.restartTime);
    stm32.link->onRestart(nullptr);
}
BENCHMARK(STM32dfuBridgeTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 64 KiB image over USB DFU to the STM32 behind a HID hub, which the hub restarted into its
// bootloader: the bound is the driver's one-second pause and the DFU transport's sleeps (the HID
// reports have no link time in the model).
void HIDdfuBridgeTask(benchmark::State& state)
{
    const BenchRoot root;
    sim::Machine machine;
    const sim::Stm32Micro::Settings settings = stm32Settings(0x3B);
    const auto micro = std::make_shared<sim::Stm32Micro>(settings);
    sim::HidDeviceConfig config;
    config.vendorId = Talvo::MirraneVendorId;
    config.productId = 0x201D;
    config.serial = "HIDSTM1";
    const sim::Stm32DfuSwitch::Settings dfuSettings = dfuSwitchSettings();
    sim::Stm32HidHub hub(machine.peripherals(), micro, config, dfuSettings);
    const Bytes image = stm32Image(64 * 1024);
    micro->registerFirmware(image, "2.0.0");
    measure(
        state,
        [&image, &settings] {
            Talvo::Clock::sleepFor(settings.restartTime);
            return std::make_unique<Talvo::UpdateTask_HIDdfuChipBridge>(
                std::vector<Talvo::VidPidType> { { Talvo::MirraneVendorId, 0x201D } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::HIDdfu_ASMTrulow);
        },
        [] { return std::chrono::nanoseconds(0); }, std::chrono::seconds(1) + dfuSleeps(image.size(), dfuSettings.dfu));
    Talvo::Clock::sleepFor(settings.restartTime);
}
BENCHMARK(HIDdfuBridgeTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 64 KiB image to a device found in DFU mode: the bound is the DFU transport's sleeps.
void DFUChipTask(benchmark::State& state)
{
    const BenchRoot root;
    sim::Machine machine;
    sim::Stm32DfuConfig config;
    config.vendorId = Talvo::TalvoVendorId;
    config.productId = 0x1102;
    config.flashSize = 256 * 1024;
    const auto device = machine.peripherals().plugDfu(config);
    const Bytes image = stm32Image(64 * 1024);
    measure(
        state,
        [&machine, &device, &image] {
            // The last download's leave took the device out of DFU mode: it is put back into it.
            machine.peripherals().replug(device);
            return std::make_unique<Talvo::UpdateTask_DFUChipBridge>(
                std::vector<Talvo::VidPidType> { { Talvo::TalvoVendorId, 0x1102 } }, memoryUpdate(image),
                Talvo::ChipSubGroupType::HIDdfu_BenvastDFU);
        },
        [] { return std::chrono::nanoseconds(0); }, dfuSleeps(image.size(), config));
    machine.peripherals().unplug(device);
}
BENCHMARK(DFUChipTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
