#pragma once

#include "drives/PlainDrive.h"
#include "Peripherals.h"

#include <memory>
#include <mutex>
#include <vector>

namespace sim {

// The simulated machine: plugs simulated devices into the platform model the way real hardware appears.
// While it exists it serves the disk tool ("diskutil") and ejects; on destruction it unplugs everything
// it plugged in and takes its tools back. One machine at a time per process.
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Plugs in a drive; its BSD unit is spec.bsdUnit or the next free one (units 0 and 1 belong to the
    // machine's own disks, which the registry does not model).
    std::shared_ptr<PlainDrive> plugDrive(DriveSpec spec);
    // Unplugs a drive and forgets it.
    void unplug(const std::shared_ptr<PlainDrive>& drive);
    std::vector<std::shared_ptr<PlainDrive>> drives() const;

    // How drives get their driver entry (see DriverStarter); empty: plain entries.
    void setDriverStarter(DriverStarter starter);

    // HID devices and devices on the simulated USB bus.
    Peripherals& peripherals() { return m_peripherals; }

private:
    bool eject(const std::string& bsdName);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<PlainDrive>> m_drives;
    DriverStarter m_starter;
    int m_nextUnit = 2;
    Peripherals m_peripherals;
};

} // namespace sim
