#pragma once

#include "Machine.h"
#include "scsi/ScsiDisk.h"

#include <kernel/Service.h>

#include <mutex>
#include <vector>

namespace sim {

// Plugs simulated drives into the kernel side as well: each drive's SCSI nub is a simulated disk on a
// provider chain of stand-ins for its bus, and the driver named by the drive's driverClass is started on
// it by class name through the kernel side's factory, as the system would match it. The driver's entry in
// the registry carries the driver's own properties (kept in step as it changes them) and serves user-client
// connections from the driver. A class the kernel side does not know gets a plain entry, as without this.
// Installs itself as the machine's driver starter for its lifetime.
class KernelDrives {
public:
    // Which USB family the simulated system has: the legacy one (interfaces of class "IOUSBInterface") or
    // the host family (class "IOUSBHostInterface", which names itself "IOUSBInterface" for old code).
    enum class UsbFamily { Legacy, Host };

    explicit KernelDrives(Machine& machine, UsbFamily family = UsbFamily::Legacy);
    ~KernelDrives();
    KernelDrives(const KernelDrives&) = delete;
    KernelDrives& operator=(const KernelDrives&) = delete;

    // The simulated disk of a drive and the kernel driver started on it; null when none.
    ScsiDisk* disk(const PlainDrive& drive) const;
    kernel::Service* driver(const PlainDrive& drive) const;

private:
    struct Stack {
        platform::registry::ObjectHandle nub = 0;
        platform::registry::ObjectHandle entry = 0;
        kernel::Ref<kernel::Service> device;
        kernel::Ref<kernel::Service> bridge; // the USB interface or FireWire unit
        kernel::Ref<ScsiDisk> disk;
        kernel::Ref<kernel::Service> driver;
    };

    platform::registry::ObjectHandle start(platform::registry::ObjectHandle nub, const DriveSpec& spec);
    const Stack* find(const PlainDrive& drive) const;
    static void takeDown(Stack& stack);

    Machine& m_machine;
    UsbFamily m_family;
    mutable std::mutex m_mutex;
    std::vector<Stack> m_stacks;
};

} // namespace sim
