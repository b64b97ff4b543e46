/*
 * Couples a simulated SCSI disk carrying an ASMedia bridge to the kernel side's disk driver, and
 * sends one command block per run() call through a fresh driver task. The constructor attaches and
 * starts the driver, and the destructor stops, detaches and releases in reverse order. After
 * unplug(), every run() returns an undelivered outcome, so good() is false.
 */
#include "DiskBus.h"

#include <kernel/MemoryDescriptor.h>
#include <kernel/ScsiTask.h>

#include <stdexcept>

DiskBus::DiskBus(std::shared_ptr<sim::ASMediaBridge> bridge)
    : m_bridge(std::move(bridge))
{
    m_disk = sim::ScsiDisk::withIdentity(sim::ScsiDisk::Identity());
    sim::ASMediaDrive::install(*m_disk, m_bridge);
    m_driver = new kernel::ScsiDiskDriver;
    m_driver->init();
    // If either step fails the constructor throws, so a DiskBus never exists without a started
    // driver.
    if (!m_driver->attach(m_disk) || !m_driver->start(m_disk))
        throw std::runtime_error("the disk driver does not start on the simulated disk");
}

DiskBus::~DiskBus()
{
    m_driver->stop(m_disk);
    m_driver->detach(m_disk);
    m_driver->release();
    m_disk->release();
}

DiskBus::Outcome DiskBus::run(
    const std::vector<std::uint8_t>& cdb, kernel::ScsiDirection direction, std::uint64_t length, std::uint8_t* buffer)
{
    Outcome outcome;
    if (!m_attached)
        return outcome;
    kernel::ScsiTask* task = m_driver->getScsiTask();
    task->resetForNewTask();
    task->setCommandBlock(cdb.data(), cdb.size());
    kernel::MemoryDescriptor* memory = nullptr;
    // A null buffer or a zero length sends the command with no data buffer; otherwise the
    // descriptor is prepared before the command, then completed and released after it.
    if (buffer != nullptr && length != 0) {
        memory = kernel::MemoryDescriptor::withAddress(buffer, length, kernel::MemoryDirection::InOut);
        memory->prepare();
        task->setDataBuffer(memory);
    }
    task->setDirection(direction);
    task->setRequestedTransferCount(length);
    outcome.delivered = m_driver->sendCommand(task) == kernel::kScsiResponseTaskComplete;
    outcome.status = task->taskStatus();
    outcome.realized = task->realizedTransferCount();
    m_driver->releaseScsiTask(task);
    if (memory != nullptr) {
        memory->complete();
        memory->release();
    }
    return outcome;
}
