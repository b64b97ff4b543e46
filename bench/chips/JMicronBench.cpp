// Flashing through the whole road (discovery, the engine's pass-through, the device-access library, the
// kernel extension and the simulated disk): 512 KiB of bridge firmware to a simulated JMicron bridge
// (a session lock per KiB, then the read-back) and 4 MiB of SSD firmware through the bridge's NVMe
// tunnel, each beside what its commands cost on USB 2.0. Arguments as in RoadMeasure.h.
#include "DeviceDiscovery.h"
#include "JMicronChipEntryPoint.h"
#include "JMicronToNVMEChipBridgeEntryPoint.h"
#include "VendorIds.h"

#include "jmicron/JMicronDrive.h"
#include "nvme/NvmeFirmwareImage.h"
#include "RoadMeasure.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <stdexcept>

namespace {

using sim::JMicronBridge;
using sim::NvmeTunnelBridge;

constexpr std::uint16_t kProductId = 0x10CD;

struct Road {
    explicit Road(std::size_t firmwareSize)
        : kernelDrives(machine)
        , ssd(std::make_shared<NvmeTunnelBridge>())
    {
        JMicronBridge::Chip chip;
        chip.version = { 54, 2, 1, 2 };
        chip.firmwareSize = firmwareSize;
        model = std::make_shared<JMicronBridge>(chip, ssd);
        sim::DriveSpec spec;
        spec.vendorId = Talvo::TalvoVendorId;
        spec.productId = kProductId;
        spec.serial = "JMB0001";
        spec.size = 1ull << 30;
        drive = std::make_unique<sim::JMicronDrive>(machine, kernelDrives, model, spec);
        const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
            Talvo::TalvoVendorId, kProductId, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        if (drives.size() != 1)
            throw std::runtime_error("the simulated drive was not found");
        handle = drives.front();
    }

    void clearLogs()
    {
        model->clearLog();
        ssd->clearLog();
        drive->disk()->clearLog();
    }

    sim::Machine machine;
    sim::KernelDrives kernelDrives;
    std::shared_ptr<NvmeTunnelBridge> ssd;
    std::shared_ptr<JMicronBridge> model;
    std::unique_ptr<sim::JMicronDrive> drive;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> handle;
};

// Flashes `image` with the driver, timed beside the link the driver's commands go over.
void flash(benchmark::State& state, Road& road, Talvo::AbstractChipEntryPoint& chip,
    const std::vector<std::uint8_t>& image, sim::Usb2Timing& link)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(image.data());
    const nlohmann::json update { { "MemoryPtr", address.str() }, { "MemorySize", image.size() } };
    measureOnRoad(
        state, link,
        [&] {
            if (!chip.update(update))
                state.SkipWithError("the flash failed");
        },
        [&road] { road.clearLogs(); });
}

void FlashBridge512KiB(benchmark::State& state)
{
    constexpr std::size_t kSize = 512 * 1024;
    Road road(kSize);
    Talvo::JMicronChipEntryPoint chip(Talvo::ChipSubGroupType::JMicronChip, road.handle);
    std::vector<std::uint8_t> image = JMicronBridge::makeFirmwareImage(kSize, { 6, 2, 0, 1 });
    image.insert(image.end(), 512, 0);
    flash(state, road, chip, image, road.model->usbTiming());
}
BENCHMARK(FlashBridge512KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void FlashSsd4MiB(benchmark::State& state)
{
    Road road(64 * 1024);
    Talvo::JMicronToNVMEChipBridgeEntryPoint chip(Talvo::ChipSubGroupType::JMCXKSSD, road.handle);
    const std::vector<std::uint8_t> image = sim::makeNvmeImage(4u << 20, "KWPDC002");
    flash(state, road, chip, image, road.ssd->usbTiming());
}
BENCHMARK(FlashSsd4MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
