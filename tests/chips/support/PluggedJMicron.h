#pragma once

#include "PluggedBridge.h"

#include "jmicron/JMicronDrive.h"

#include <memory>

// A drive behind a simulated JMicron bridge (with an NVMe SSD behind it when the bridge has one),
// plugged into a simulated machine whose disks run the kernel extension.
class PluggedJMicron {
public:
    using Identity = DriveIdentity;

    // The maker's JMicron product: its bridge and the SSD behind it share the one drive.
    static Identity talvoIdentity();

    explicit PluggedJMicron(std::shared_ptr<sim::JMicronBridge> bridge, const Identity& identity = talvoIdentity());
    PluggedJMicron(const PluggedJMicron&) = delete;
    PluggedJMicron& operator=(const PluggedJMicron&) = delete;

    std::shared_ptr<Talvo::AbstractDriveEntryPoint> discover() const { return discoverDrive(m_identity); }
    sim::JMicronDrive& drive() { return m_drive; }

private:
    RoadChecks m_checks;
    RigFileSystemRoot m_root { "jmicron" };
    Identity m_identity;
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    sim::JMicronDrive m_drive;
};
