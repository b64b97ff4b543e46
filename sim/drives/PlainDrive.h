#pragma once

#include "registry/Registry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One partition of a simulated disk. A mounted slice appears in the mount table as
// "/dev/disk<unit>s<index>" on its mount point.
struct SliceSpec {
    std::string mountPoint; // "/Volumes/Data"; empty: not mounted
    std::string fileSystemType = "hfs";
    std::uint64_t blockSize = 4096;
    std::uint64_t blockCount = 0;
};

// What a simulated drive looks like in the registry. The defaults make a USB drive served by the
// kernel extension's driver class.
struct DriveSpec {
    enum class Bus { USB, FireWire };
    Bus bus = Bus::USB;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial; // "USB Serial Number" (USB); FireWire devices carry a numeric GUID
    std::uint64_t guid = 0; // FireWire only
    std::string vendorName = "Vendor";
    std::string productName = "Drive";
    std::string revision = "0100"; // "Product Revision Level" of the SCSI nub
    // "Physical Interconnect" of the nub's "Protocol Characteristics"; empty: "USB" or "FireWire" by bus.
    // "-" leaves "Protocol Characteristics" out.
    std::string interconnect;
    std::string nubClass; // empty: "IOSCSIPeripheralDeviceNub" (USB), "IOSCSILogicalUnitNub" (FireWire)
    // The driver entry, the nub's first child: its class and "IOClass" property. Empty: no driver entry
    // (the block-storage device sits right under the nub).
    std::string driverClass = "com_mirrane_IOSED01";
    std::optional<std::string> driverSerial; // "Mirrane_Serial_Number"; default: serial
    std::uint64_t size = 0; // "Size" of the whole-disk media, bytes
    std::uint64_t preferredBlockSize = 512;
    std::optional<int> bsdUnit; // default: the machine's next free unit
    bool removable = true; // "Removable" of the whole media
    bool removableAsNumber = false; // stored as a number (0/1) instead of a boolean
    std::vector<SliceSpec> slices;
    // Called after an eject has taken the media away (a device that restarts on eject listens here).
    std::function<void()> onEject;
};

// Starts a driver on a drive's SCSI nub and returns its entry, attached to the nub and holding one
// reference for the drive; 0 when no driver attached. The kernel side's factory plugs in here.
using DriverStarter
    = std::function<platform::registry::ObjectHandle(platform::registry::ObjectHandle nub, const DriveSpec& spec)>;

// A simulated drive with no chip protocol: its registry entries, from the bus device down to the media
// and its slices, and its volumes in the mount table.
class PlainDrive {
public:
    // Builds and registers the entries (first-match notifications fire) and mounts the volumes. Without
    // a starter the driver entry is a plain entry of spec.driverClass.
    PlainDrive(DriveSpec spec, int bsdUnit, const DriverStarter& starter = nullptr);
    // Unplugs the drive if it is still attached.
    ~PlainDrive();
    PlainDrive(const PlainDrive&) = delete;
    PlainDrive& operator=(const PlainDrive&) = delete;

    const DriveSpec& spec() const { return m_spec; }
    int bsdUnit() const { return m_unit; }
    std::string bsdName() const; // "disk<unit>"
    std::string devicePath() const; // "/dev/disk<unit>"
    std::string slicePath(std::size_t index) const; // "/dev/disk<unit>s<index + 1>"

    // Entries (0 once gone). The top entry is the USB or FireWire device.
    platform::registry::ObjectHandle busDevice() const { return m_busDevice; }
    platform::registry::ObjectHandle nub() const { return m_nub; }
    platform::registry::ObjectHandle driver() const { return m_driver; }
    platform::registry::ObjectHandle blockStorage() const { return m_blockStorage; }
    platform::registry::ObjectHandle wholeMedia() const { return m_media; }

    bool attached() const;
    // Terminates the whole tree (terminate notifications fire) and unmounts the volumes.
    void unplug();
    // Takes the media away as an eject does: volumes unmounted, media and slices terminated; the bus
    // device, the nub and the block-storage device stay.
    void ejectMedia();

private:
    void addMedia();

    DriveSpec m_spec;
    int m_unit;
    std::vector<platform::registry::ObjectHandle> m_entries; // every entry made, each with our reference
    platform::registry::ObjectHandle m_busDevice = 0;
    platform::registry::ObjectHandle m_nub = 0;
    platform::registry::ObjectHandle m_driver = 0;
    platform::registry::ObjectHandle m_blockStorage = 0;
    platform::registry::ObjectHandle m_media = 0;
};

} // namespace sim
