#pragma once

#include "ASMediaBridge.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <memory>

namespace sim {

// A drive behind an ASMedia bridge on the simulated machine: its disk answers INQUIRY with the
// bridge's identity and hands the vendor commands to the bridge. Replugging takes the drive off the
// machine and brings it back with the bridge freshly powered up, as pulling the cable does.
class ASMediaDrive {
public:
    // Plugs the drive in at once; the drive description's vendor and product identifiers are those the drive reports.
    ASMediaDrive(Machine& machine, KernelDrives& kernelDrives, std::shared_ptr<ASMediaBridge> bridge, DriveSpec spec);
    ~ASMediaDrive();
    ASMediaDrive(const ASMediaDrive&) = delete;
    ASMediaDrive& operator=(const ASMediaDrive&) = delete;

    // Puts a bridge behind an existing simulated disk.
    static void install(ScsiDisk& disk, const std::shared_ptr<ASMediaBridge>& bridge);

    void unplug();
    void plug();
    void replug();

    bool plugged() const { return m_drive != nullptr; }
    ScsiDisk* disk() const;
    ASMediaBridge& bridge() const { return *m_bridge; }

private:
    Machine& m_machine;
    KernelDrives& m_kernelDrives;
    std::shared_ptr<ASMediaBridge> m_bridge;
    DriveSpec m_spec;
    std::shared_ptr<PlainDrive> m_drive;
};

} // namespace sim
