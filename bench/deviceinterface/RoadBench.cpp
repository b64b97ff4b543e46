// The software cost of one vendor command through the whole road (discovery's handle, driver lookup,
// device interface, connection, handshake, digests, the kernel extension, close) against the same
// command handed straight to the simulated disk. Each road benchmark reports its added cost per
// command and that cost as a share of 375 us: three USB 2.0 microframes, the least a real vendor
// command over USB costs.

#include "DeviceDiscovery.h"
#include "Machine.h"
#include "olddriver/ScsiType00Driver.h"
#include "passthrough/SCSIPassthrough.h"
#include "scsi/KernelDrives.h"
#include "scsi/ScsiDisk.h"

#include <kernel/MemoryDescriptor.h>
#include <kernel/ScsiTask.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A chip that answers reads with a fixed block and takes writes.
class Chip : public sim::ScsiBridgeModel {
public:
    sim::ScsiReply execute(const sim::ScsiCommand& command) override
    {
        if (command.direction == kernel::ScsiDirection::FromTargetToInitiator)
            return sim::ScsiReply::good(Bytes(static_cast<std::size_t>(command.requested), 0x5A));
        return sim::ScsiReply::good();
    }
};

const Bytes kRead = { 0xE0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
const Bytes kWrite = { 0xE1, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0 };

// One simulated machine with one drive, served by the kernel extension or by the older driver.
struct Road {
    explicit Road(bool olderDriver)
    {
        kernelDrives = std::make_unique<sim::KernelDrives>(machine);
        sim::DriveSpec spec;
        spec.vendorId = 0x174C;
        spec.productId = 0x1153;
        spec.serial = "BENCH001";
        if (olderDriver)
            spec.driverClass = sim::ScsiType00Driver::kClassName;
        drive = machine.plugDrive(spec);
        disk = kernelDrives->disk(*drive);
        disk->setBridge(std::make_shared<Chip>());
        if (olderDriver)
            older = std::make_unique<sim::ScsiType00Driver>(drive->driver(), disk);
        auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
            0x174C, 0x1153, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        handle = drives.at(0);
        passthrough = std::make_unique<Talvo::SCSIPassthrough>(handle);
    }
    ~Road()
    {
        passthrough.reset();
        handle.reset();
        older.reset();
        machine.unplug(drive);
    }

    // The same command straight into the simulated disk, as the driver's last step hands it over.
    bool direct(bool dataIn, std::uint8_t* data, std::uint64_t length)
    {
        kernel::Ref<kernel::ScsiTask> task
            = kernel::Ref<kernel::ScsiTask>::adopt(kernel::ScsiTask::withFaults(nullptr));
        kernel::Ref<kernel::MemoryDescriptor> buffer
            = kernel::Ref<kernel::MemoryDescriptor>::adopt(kernel::MemoryDescriptor::withAddress(
                data, length, dataIn ? kernel::MemoryDirection::In : kernel::MemoryDirection::Out));
        buffer->prepare();
        task->setCommandBlock(dataIn ? kRead.data() : kWrite.data(), 12);
        task->setDataBuffer(buffer.get());
        task->setDirection(
            dataIn ? kernel::ScsiDirection::FromTargetToInitiator : kernel::ScsiDirection::FromInitiatorToTarget);
        task->setRequestedTransferCount(length);
        disk->executeTask(*task);
        buffer->complete();
        disk->clearLog();
        return task->taskStatus() == kernel::kScsiStatusGood;
    }

    sim::Machine machine;
    std::unique_ptr<sim::KernelDrives> kernelDrives;
    std::shared_ptr<sim::PlainDrive> drive;
    sim::ScsiDisk* disk = nullptr;
    std::unique_ptr<sim::ScsiType00Driver> older;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> handle;
    std::unique_ptr<Talvo::SCSIPassthrough> passthrough;
};

double secondsPer(int n, const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

void roadBenchmark(benchmark::State& state, bool olderDriver, bool dataIn, std::size_t length)
{
    Road road(olderDriver);
    Bytes data(length, 0x33);
    const Talvo::SCSICommandType type = dataIn ? Talvo::SCSICommandTypeDataIn : Talvo::SCSICommandTypeDataOut;
    const Bytes& cdb = dataIn ? kRead : kWrite;
    // The disk's own cost, measured in the same process beside the road.
    const double direct = secondsPer(2000, [&] { road.direct(dataIn, data.data(), length); });

    const auto start = std::chrono::steady_clock::now();
    std::int64_t commands = 0;
    for (auto _ : state) {
        if (!road.passthrough->sendCommand(type, length, cdb, data.data()))
            state.SkipWithError("command failed");
        road.disk->clearLog();
        ++commands;
    }
    const double perCommand = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        / static_cast<double>(commands);
    const double added = perCommand - direct;
    state.counters["direct_us"] = direct * 1e6;
    state.counters["added_us"] = added * 1e6;
    state.counters["share_of_375us_pct"] = added / 375e-6 * 100.0;
    state.SetBytesProcessed(commands * static_cast<std::int64_t>(length));
}

void directBenchmark(benchmark::State& state, bool dataIn, std::size_t length)
{
    Road road(false);
    Bytes data(length, 0x33);
    for (auto _ : state)
        benchmark::DoNotOptimize(road.direct(dataIn, data.data(), length));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}

BENCHMARK_CAPTURE(directBenchmark, DataIn512_Disk, true, 512);
BENCHMARK_CAPTURE(roadBenchmark, DataIn512_KextRoad, false, true, 512);
BENCHMARK_CAPTURE(roadBenchmark, DataIn512_OlderDriverRoad, true, true, 512);
BENCHMARK_CAPTURE(directBenchmark, DataOut64K_Disk, false, 65536);
BENCHMARK_CAPTURE(roadBenchmark, DataOut64K_KextRoad, false, false, 65536);
BENCHMARK_CAPTURE(roadBenchmark, DataOut64K_OlderDriverRoad, true, false, 65536);

} // namespace
