#pragma once

#include "IEntryPoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Talvo {

// How a disk is attached (the registry's "Physical Interconnect" text, mapped).
enum class PhysicalInterfaceType {
    Unknown = 0,
    SCSIParallel = 1,
    ATAPI = 2,
    ATA = 3,
    FireWire = 4,
    FibreChannel = 6,
    USB = 7,
    SAS = 10,
    SATA = 11,
    Virtual = 14,
    SecureDigital = 15,
};

// A whole disk. Texts that describe it are wide, one code point per character; its device path is
// "/dev/" followed by its BSD name.
class AbstractDriveEntryPoint : public IEntryPoint {
public:
    virtual bool getMounted() const = 0;
    virtual std::wstring getSerialNumber() const = 0;
    virtual std::uint16_t getVendorID() const = 0;
    virtual std::uint16_t getProductID() const = 0;
    virtual std::wstring getVendorName() const = 0;
    virtual std::wstring getProductName() const = 0;
    virtual std::wstring getBSDName() const = 0;
    virtual bool getRemovableMedia() const = 0;
    virtual PhysicalInterfaceType getPhysicalInterface() const = 0;
    virtual std::vector<std::wstring> getMountedVolumes() const = 0;
    virtual std::uint64_t getCapacity() const = 0;
    virtual std::uint64_t getSectorCount() const = 0;
    virtual std::uint64_t getSectorSize() const = 0;
    virtual std::wstring getFirmwareRevision() const = 0;
    virtual unsigned getPartitionCount() const = 0;
    virtual bool isMediaAccessible() const = 0;
    virtual bool unMountDisk() const = 0;
    virtual bool safeEject() const = 0;
    virtual bool tryMount() const = 0;
};

} // namespace Talvo
