/*
 * Registers the registry classes that simulated drives match on, hands the disk tool and eject
 * handling to the platform for the machine's lifetime, and keeps the plugged drives in a list
 * guarded by one mutex. plugDrive and unplug change that list, and eject searches a copy of it.
 * The destructor takes the eject handler and tools back before unplugging the remaining drives, so
 * no platform callback reaches a machine being torn down.
 */
#include "Machine.h"

#include "disks/MountTable.h"
#include "host/Commands.h"
#include "registry/Registry.h"

#include <algorithm>

namespace sim {

namespace reg = platform::registry;

namespace {

// The platform's class tree as far as simulated drives use it, with the keys each class matches on.
void defineClasses()
{
    reg::defineClass("IOUSBDevice", reg::kServiceClass, { "idVendor", "idProduct" });
    reg::defineClass("IOUSBInterface", reg::kServiceClass, { "idVendor", "idProduct" });
    reg::defineClass("IOFireWireDevice", reg::kServiceClass, { "Vendor_ID", "Product_ID" });
    reg::defineClass("IOFireWireUnit", reg::kServiceClass);
    reg::defineClass("IOSCSIProtocolServices", reg::kServiceClass, { "Peripheral Device Type" });
    // The three SCSI nubs derive from IOSCSIProtocolServices and match on the same peripheral-type
    // key.
    for (const char* nub : { "IOSCSIPeripheralDeviceNub", "IOSCSILogicalUnitNub", "IOSCSIHierarchicalLogicalUnit" })
        reg::defineClass(nub, "IOSCSIProtocolServices", { "Peripheral Device Type" });
    reg::defineClass("IOSCSIPeripheralDeviceType00", reg::kServiceClass);
    reg::defineClass("IOBlockStorageDevice", reg::kServiceClass);
    reg::defineClass("IOBlockStorageServices", "IOBlockStorageDevice");
}

} // namespace

Machine::Machine()
{
    defineClasses();
    // Users call the disk tool by name; privileged callers run it by its full path.
    for (const char* tool : { "diskutil", "/usr/sbin/diskutil" })
        platform::host::installTool(tool, platform::disks::runDiskTool);
    // The handler captures this, which is why the destructor clears it before anything else.
    platform::disks::setEjectHandler([this](const std::string& bsdName) { return eject(bsdName); });
}

Machine::~Machine()
{
    platform::disks::setEjectHandler(nullptr);
    for (const char* tool : { "diskutil", "/usr/sbin/diskutil" })
        platform::host::installTool(tool, nullptr);
    // The list is swapped out under the lock and the drives are unplugged outside it, so a drive's
    // unplug that calls back into the machine (drives, eject) cannot deadlock.
    std::vector<std::shared_ptr<PlainDrive>> drives;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        drives.swap(m_drives);
    }
    for (auto& d : drives)
        d->unplug();
}

std::shared_ptr<PlainDrive> Machine::plugDrive(DriveSpec spec)
{
    DriverStarter starter;
    int unit = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        starter = m_starter;
        // An explicit unit wins; the counter only moves past it. With m_nextUnit 2, bsdUnit 5
        // gives unit 5 and next 6, while bsdUnit 0 gives unit 0 and leaves next at 2. A duplicate
        // explicit unit is not rejected.
        unit = spec.bsdUnit.value_or(m_nextUnit);
        m_nextUnit = std::max(m_nextUnit, unit + 1);
    }
    // The drive is built without the lock held, using the starter copied above, so a later
    // setDriverStarter does not affect it.
    auto drive = std::make_shared<PlainDrive>(std::move(spec), unit, starter);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drives.push_back(drive);
    return drive;
}

void Machine::unplug(const std::shared_ptr<PlainDrive>& drive)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drives.erase(std::remove(m_drives.begin(), m_drives.end(), drive), m_drives.end());
    }
    // The drive is unplugged even when it was not in this machine's list.
    drive->unplug();
}

std::vector<std::shared_ptr<PlainDrive>> Machine::drives() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drives;
}

void Machine::setDriverStarter(DriverStarter starter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_starter = std::move(starter);
}

bool Machine::eject(const std::string& bsdName)
{
    // drives() returns a copy, so ejecting runs without the lock. Only the first attached drive
    // whose BSD name matches is ejected.
    for (const auto& d : drives()) {
        if (d->bsdName() == bsdName && d->attached()) {
            d->ejectMedia();
            return true;
        }
    }
    return false;
}

} // namespace sim
