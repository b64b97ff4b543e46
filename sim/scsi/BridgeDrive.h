#pragma once

#include "Machine.h"
#include "scsi/KernelDrives.h"
#include "scsi/ScsiDisk.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace sim {

// A drive behind a bridge chip on the simulated machine: its disk answers INQUIRY with the bridge's
// identity (Bridge::diskIdentity) and hands the bridge's commands to it. Replugging takes the drive
// off the machine and brings it back with the bridge freshly powered up (Bridge::powerUp), as pulling
// the cable does.
template <class Bridge> class BridgeDrive {
public:
    // Plugs the drive in at once; the drive description's vendor and product identifiers are those the
    // drive reports.
    BridgeDrive(Machine& machine, KernelDrives& kernelDrives, std::shared_ptr<Bridge> bridge, DriveSpec spec)
        : m_machine(machine)
        , m_kernelDrives(kernelDrives)
        , m_bridge(std::move(bridge))
        , m_spec(std::move(spec))
    {
        plug();
    }
    ~BridgeDrive() { unplug(); }
    BridgeDrive(const BridgeDrive&) = delete;
    BridgeDrive& operator=(const BridgeDrive&) = delete;

    // Puts a bridge behind an existing simulated disk.
    static void install(ScsiDisk& disk, const std::shared_ptr<Bridge>& bridge)
    {
        disk.setIdentity(bridge->diskIdentity());
        disk.setBridge(bridge);
    }

    void plug()
    {
        if (m_drive)
            return;
        m_drive = m_machine.plugDrive(m_spec);
        ScsiDisk* simulated = disk();
        if (simulated == nullptr)
            throw std::logic_error("the drive was plugged without a simulated disk");
        install(*simulated, m_bridge);
    }

    void unplug()
    {
        if (!m_drive)
            return;
        m_machine.unplug(m_drive);
        m_drive.reset();
    }

    void replug()
    {
        unplug();
        m_bridge->powerUp();
        plug();
    }

    // The driver class the drive gets from its next plug on (a driver installed meanwhile).
    void setDriverClass(const std::string& driverClass) { m_spec.driverClass = driverClass; }

    bool plugged() const { return m_drive != nullptr; }
    ScsiDisk* disk() const { return m_drive ? m_kernelDrives.disk(*m_drive) : nullptr; }
    Bridge& bridge() const { return *m_bridge; }

private:
    Machine& m_machine;
    KernelDrives& m_kernelDrives;
    std::shared_ptr<Bridge> m_bridge;
    DriveSpec m_spec;
    std::shared_ptr<PlainDrive> m_drive;
};

} // namespace sim
