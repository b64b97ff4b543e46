#pragma once

#include "AbstractDriveEntryPoint.h"
#include "IOObject.h"

#include "disks/MountTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Talvo {

// A whole disk found in the device registry: its block-storage (or FireWire) device entry and, once
// setupServiceForDriver has run, a user-client connection to the driver that serves it. Caches nothing:
// every getter asks the registry or the mount table afresh. Getters may run on several threads at once;
// setupServiceForDriver must not run concurrently with anything else on the same handle.
class MacDriveEntryPoint : public AbstractDriveEntryPoint {
public:
    // Takes over the registry object; the source is left empty.
    explicit MacDriveEntryPoint(IOObject&& service);
    // Closes the connection, then releases the registry object.
    ~MacDriveEntryPoint() override;
    MacDriveEntryPoint(const MacDriveEntryPoint&) = delete;
    MacDriveEntryPoint& operator=(const MacDriveEntryPoint&) = delete;

    bool validateEntryPoint() const override;
    bool getMounted() const override;
    std::wstring getSerialNumber() const override;
    std::uint16_t getVendorID() const override;
    std::uint16_t getProductID() const override;
    std::wstring getVendorName() const override;
    std::wstring getProductName() const override;
    std::wstring getBSDName() const override;
    bool getRemovableMedia() const override;
    PhysicalInterfaceType getPhysicalInterface() const override;
    std::vector<std::wstring> getMountedVolumes() const override;
    std::uint64_t getCapacity() const override;
    std::uint64_t getSectorCount() const override;
    std::uint64_t getSectorSize() const override;
    std::wstring getFirmwareRevision() const override;
    unsigned getPartitionCount() const override;
    bool isMediaAccessible() const override;
    // Run "diskutil unmountDisk force <device>" / "diskutil eject <device>" with output appended to
    // "temp.txt" in the working directory; true when the command ran with its output written there
    // (whatever the tool said), and the file is removed again. Anything at that name that is not a
    // regular file is refused.
    bool unMountDisk() const override;
    bool safeEject() const override;
    bool tryMount() const override;

    // Mount points of the disk's mounted volumes.
    std::vector<std::wstring> getVolumeMountedPoints() const;
    // Device paths of the disk's partitions.
    std::vector<std::wstring> getPartitionBSDNames() const;
    // Finds the instance of driver class `driverClass` that serves this disk and opens a user-client
    // connection (type 0) to it.
    bool setupServiceForDriver(const std::string& driverClass);

    const IOObject& service() const { return m_service; }
    std::uint32_t connection() const { return m_connection; }

private:
    // The mounted file systems of this disk, in mount-list order: the disk itself or one of its numbered
    // slices, never a disk whose number merely begins with this one's.
    std::vector<platform::disks::MountInfo> mountedFileSystems() const;
    // Block size and count of the first mounted file system of this disk (statistics call).
    enum class VolumeStatistics { Failed, NotMounted, Found };
    VolumeStatistics firstVolumeStatistics(std::uint64_t& blockSize, std::uint64_t& blockCount) const;
    bool runDiskTool(const std::vector<std::string>& verb, const char* operation) const;
    void closeConnection();

    IOObject m_service;
    std::uint32_t m_connection = 0;
};

} // namespace Talvo
