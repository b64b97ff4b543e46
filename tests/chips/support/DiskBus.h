#pragma once

#include "asmedia/ASMediaDrive.h"
#include "scsi/ScsiDisk.h"

#include <kernel/ScsiDiskDriver.h>

#include <cstdint>
#include <memory>
#include <vector>

// A simulated disk with an ASMedia bridge behind it, driven by the kernel side's plain disk driver: one
// command block at a time, as a disk driver would send it.
class DiskBus {
public:
    struct Outcome {
        bool delivered = false;
        std::uint8_t status = 0xFF;
        std::uint64_t realized = 0;
        bool good() const { return delivered && status == kernel::kScsiStatusGood; }
    };

    explicit DiskBus(std::shared_ptr<sim::ASMediaBridge> bridge);
    ~DiskBus();
    DiskBus(const DiskBus&) = delete;
    DiskBus& operator=(const DiskBus&) = delete;

    // Runs one command; the buffer holds at least `length` bytes (null only with length 0).
    Outcome run(const std::vector<std::uint8_t>& cdb, kernel::ScsiDirection direction, std::uint64_t length,
        std::uint8_t* buffer);

    sim::ScsiDisk& disk() { return *m_disk; }
    sim::ASMediaBridge& bridge() { return *m_bridge; }
    // Off the bus: every later command fails to be delivered.
    void unplug() { m_attached = false; }
    bool attached() const { return m_attached; }

private:
    std::shared_ptr<sim::ASMediaBridge> m_bridge;
    sim::ScsiDisk* m_disk = nullptr;
    kernel::ScsiDiskDriver* m_driver = nullptr;
    bool m_attached = true;
};
