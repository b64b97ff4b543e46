#pragma once

// Drives behind ASMedia bridges on a simulated machine whose disks run the kernel extension, for the
// controller's tests over the real engine.

#include "asmedia/ASMediaDrive.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

const QString kAsmChip = QStringLiteral("ASMedia USB to SATA bridge");

// What a plugged drive is: its USB identity, serial number and the engine's subgroup of its bridge.
struct RigDrive {
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::string serial;
    int subGroup;
};

// The sample package's drive (an ASM1153E bridge).
const RigDrive kK6013 { 0x2E7A, 0x1083, "K6000001", 6 };

class ControllerRig {
public:
    ControllerRig()
        : m_kernelDrives(m_machine)
    {
    }

    sim::ASMediaBridge& plug(const RigDrive& drive, const sim::ASMediaBridge::Version& running)
    {
        auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(drive.subGroup),
            sim::ASMediaBridge::makeConfig(drive.serial, "Mirrane", "Drive", drive.vendorId, drive.productId), running);
        sim::DriveSpec spec;
        spec.vendorId = drive.vendorId;
        spec.productId = drive.productId;
        spec.serial = drive.serial;
        spec.size = 1ull << 30;
        m_drives.push_back(std::make_unique<sim::ASMediaDrive>(m_machine, m_kernelDrives, bridge, spec));
        return *bridge;
    }

    // The first drive plugged.
    sim::ASMediaBridge& bridge() const { return m_drives.front()->bridge(); }
    void replug(std::size_t index = 0) { m_drives.at(index)->replug(); }
    void unplug(std::size_t index = 0) { m_drives.at(index)->unplug(); }

    // The next firmware write of the first drive holds its engine worker for `hold` (real time) and then
    // fails; `entered` and `left` tell when the hold began and ended.
    void holdFirmwareWrite(std::chrono::milliseconds hold)
    {
        bridge().unplugDuringFirmwareWrite([this, hold] {
            entered = true;
            std::this_thread::sleep_for(hold);
            left = true;
        });
    }
    std::atomic<bool> entered { false };
    std::atomic<bool> left { false };

private:
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    std::vector<std::unique_ptr<sim::ASMediaDrive>> m_drives;
};
