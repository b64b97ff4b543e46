#pragma once

#include "SCSICommandType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceInterface;

namespace Talvo {

class AbstractDriveEntryPoint;

// Sends vendor SCSI command blocks to a drive's disk. Every command looks up afresh which driver
// serves the disk and goes through that driver's user client: the kernel extension (through a
// short-lived device interface, its handshake and digests) or the maker's older driver.
class SCSIPassthrough {
public:
    explicit SCSIPassthrough(std::shared_ptr<AbstractDriveEntryPoint> const& drive);
    virtual ~SCSIPassthrough();

    // True when the command was delivered and reported success. The block has 12 to 16 bytes (the
    // kernel extension receives the first 12); `data` holds at least `length` bytes, or is null with
    // length 0.
    bool sendCommand(
        SCSICommandType type, std::uint64_t length, std::vector<std::uint8_t> const& cdb, std::uint8_t* data) const;

private:
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
};

} // namespace Talvo

namespace Helper {
// The disk's BSD name, searched from the drive's registry object down; empty when there is none.
std::string getDeviceName(std::shared_ptr<Talvo::AbstractDriveEntryPoint> const& drive);
} // namespace Helper

// A device interface for the pass-through: SCSI transport for "scsi:<name>", ATA pass-through for
// any other name. Probed with Init; returned even when the probe fails.
std::shared_ptr<DeviceInterface> createDeviceInterface(std::string const& name);

// One command through the kernel extension on a fresh connection of the interface. direction: 1 data
// in, 2 data out. Returns a status code of the device-access library or the kernel extension's own.
int SendCmd(std::shared_ptr<DeviceInterface> const& device, int direction, std::uint64_t length,
    std::vector<std::uint8_t> const& cdb, std::uint8_t* data, unsigned long* transferred);
