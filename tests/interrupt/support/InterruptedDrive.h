#pragma once

#include "Interruption.h"

#include "FileSystemRoot.h"
#include "PluggedBridge.h"

#include "Machine.h"
#include "scsi/BridgeDrive.h"
#include "scsi/KernelDrives.h"

#include <functional>
#include <memory>
#include <optional>

// A drive behind a bridge chip on a simulated machine whose disks run the kernel extension, with the
// chip's commands passing an InterruptingBridge. A reconnect replugs the drive with the chip alone in
// place, as pulling and plugging the cable does: nothing interrupts the update after it.
template <class Bridge> class InterruptedDrive : public InterruptedDevice {
public:
    // `holds`: whether the chip holds the whole image.
    InterruptedDrive(std::shared_ptr<Bridge> bridge, const sim::DriveSpec& spec, std::optional<Interruption> at,
        std::function<bool()> holds)
        : m_kernelDrives(m_machine)
        , m_drive(m_machine, m_kernelDrives, bridge, spec)
        , m_interrupter(std::make_shared<InterruptingBridge>(bridge, at, [this] { m_drive.unplug(); }))
        , m_holds(std::move(holds))
    {
        m_drive.disk()->setBridge(m_interrupter);
    }

    int commands() const override { return m_interrupter->commands(); }
    bool holdsImage() const override { return m_holds(); }
    void reconnect() override { m_drive.replug(); }
    sim::Machine& machine() { return m_machine; }

private:
    RoadChecks m_checks; // first: checks once everything else is gone
    RigFileSystemRoot m_root { "interrupt" };
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    sim::BridgeDrive<Bridge> m_drive;
    std::shared_ptr<InterruptingBridge> m_interrupter;
    std::function<bool()> m_holds;
};
