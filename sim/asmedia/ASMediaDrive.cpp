/*
 * Plugs the drive into the simulated machine when constructed and unplugs it when destroyed. Each
 * plug gives the newly created simulated disk the bridge's INQUIRY identity and routes the disk's
 * commands to the bridge. plug and unplug do nothing when already in that state. replug powers the
 * bridge up between the two steps, so a flashed firmware starts running.
 */
#include "ASMediaDrive.h"

#include <stdexcept>

namespace sim {

ASMediaDrive::ASMediaDrive(
    Machine& machine, KernelDrives& kernelDrives, std::shared_ptr<ASMediaBridge> bridge, DriveSpec spec)
    : m_machine(machine)
    , m_kernelDrives(kernelDrives)
    , m_bridge(std::move(bridge))
    , m_spec(std::move(spec))
{
    plug();
}

ASMediaDrive::~ASMediaDrive()
{
    unplug();
}

void ASMediaDrive::install(ScsiDisk& disk, const std::shared_ptr<ASMediaBridge>& bridge)
{
    disk.setIdentity(bridge->diskIdentity());
    disk.setBridge(bridge);
}

void ASMediaDrive::plug()
{
    if (m_drive)
        return;
    m_drive = m_machine.plugDrive(m_spec);
    ScsiDisk* simulated = m_kernelDrives.disk(*m_drive);
    // Without the simulated disk, the bridge could not be installed and INQUIRY would not carry
    // the chip's identity.
    if (simulated == nullptr)
        throw std::logic_error("the drive was plugged without a simulated disk");
    install(*simulated, m_bridge);
}

void ASMediaDrive::unplug()
{
    if (!m_drive)
        return;
    m_machine.unplug(m_drive);
    m_drive.reset();
}

void ASMediaDrive::replug()
{
    unplug();
    // Powered up while off the bus, so the drive comes back already running the new image.
    m_bridge->powerUp();
    plug();
}

ScsiDisk* ASMediaDrive::disk() const
{
    return m_drive ? m_kernelDrives.disk(*m_drive) : nullptr;
}

} // namespace sim
