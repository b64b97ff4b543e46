/*
 * Presents a DiskBus to the engine as a drive entry point. The identity answers come from an
 * Identity value, and the rest are fixed values of an unmounted removable USB disk. Validity
 * follows whether the bus is attached. The drive holds only a reference to the bus, which must
 * outlive it.
 */
#pragma once

#include "AbstractDriveEntryPoint.h"
#include "DiskBus.h"

#include <string>

// A drive handle over a DiskBus, with the identity a drive would report from the registry.
class LoopbackDrive : public Talvo::AbstractDriveEntryPoint {
public:
    struct Identity {
        std::uint16_t vendorId = 0x174C;
        std::uint16_t productId = 0x55AA;
        std::wstring serial = L"SER0001";
        std::wstring vendorName = L"Mirrane";
        std::wstring productName = L"Drive";
    };

    LoopbackDrive(DiskBus& bus, Identity identity)
        : m_bus(bus)
        , m_identity(std::move(identity))
    {
    }

    DiskBus& bus() const { return m_bus; }
    // Counted up by the loopback SCSIPassthrough for each command it sends, after its own checks
    // and before the bus runs it.
    int commandsSent = 0;

    // False once DiskBus::unplug() has run.
    bool validateEntryPoint() const override { return m_bus.attached(); }
    bool getMounted() const override { return false; }
    std::wstring getSerialNumber() const override { return m_identity.serial; }
    std::uint16_t getVendorID() const override { return m_identity.vendorId; }
    std::uint16_t getProductID() const override { return m_identity.productId; }
    std::wstring getVendorName() const override { return m_identity.vendorName; }
    std::wstring getProductName() const override { return m_identity.productName; }
    std::wstring getBSDName() const override { return L"/dev/disk4"; }
    bool getRemovableMedia() const override { return true; }
    Talvo::PhysicalInterfaceType getPhysicalInterface() const override { return Talvo::PhysicalInterfaceType::USB; }
    std::vector<std::wstring> getMountedVolumes() const override { return {}; }
    // Capacity and sector count are zero, while the sector size is 512.
    std::uint64_t getCapacity() const override { return 0; }
    std::uint64_t getSectorCount() const override { return 0; }
    std::uint64_t getSectorSize() const override { return 512; }
    std::wstring getFirmwareRevision() const override { return L"0100"; }
    unsigned getPartitionCount() const override { return 0; }
    bool isMediaAccessible() const override { return true; }
    bool unMountDisk() const override { return true; }
    bool safeEject() const override { return true; }
    bool tryMount() const override { return true; }

private:
    DiskBus& m_bus;
    Identity m_identity;
};
