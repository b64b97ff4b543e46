// One whole update task per class, from start to the finished status, over the real drivers, the
// pass-through, the kernel extension and the simulated devices with their USB time switched on. Beside
// each stands its protocol bound (bound_us): the simulated link's time for the commands the protocol
// needs plus the pauses the family fixes. ratio = wall time / bound; the goal is at most 1.2.
#include "Clock.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"

#include "asmedia/ASMediaDrive.h"
#include "scsi/KernelDrives.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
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

} // namespace
