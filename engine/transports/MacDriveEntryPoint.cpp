/*
 * Implements a whole-disk entry point over one registry handle. Identity and size getters read the
 * registry on every call through IOKitUtilities. Mount-related getters go through the system mount
 * table and compare each mount's source with the disk's device path, and unmount and eject run the
 * disk tool as a separate process. setupServiceForDriver opens a registry connection to a driver
 * entry serving the same disk; the object keeps at most one such connection and closes it on
 * replacement or destruction.
 */
#include "MacDriveEntryPoint.h"

#include "IOKitUtilities.h"
#include "WideText.h"

#include "disks/MountTable.h"
#include "host/Commands.h"
#include "registry/Connection.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace Talvo {

namespace reg = platform::registry;
namespace disks = platform::disks;
using platform::Value;
using platform::ValueKind;
using platform::ValueRef;

namespace {

// A relative name, so the tool's output lands in the process's current directory.
const char* const kTempFile = "temp.txt";

PhysicalInterfaceType interfaceFromText(const std::string& text)
{
    // An exact, case-sensitive match of the whole text: "ATA" and "ATAPI" stay apart, and any
    // unlisted text gives Unknown.
    static const std::map<std::string, PhysicalInterfaceType> table = {
        { "SCSI Parallel Interface", PhysicalInterfaceType::SCSIParallel },
        { "ATAPI", PhysicalInterfaceType::ATAPI },
        { "ATA", PhysicalInterfaceType::ATA },
        { "FireWire", PhysicalInterfaceType::FireWire },
        { "Fibre Channel Interface", PhysicalInterfaceType::FibreChannel },
        { "USB", PhysicalInterfaceType::USB },
        { "SAS", PhysicalInterfaceType::SAS },
        { "SATA", PhysicalInterfaceType::SATA },
        { "Virtual Interface", PhysicalInterfaceType::Virtual },
        { "Secure Digital", PhysicalInterfaceType::SecureDigital },
    };
    const auto it = table.find(text);
    return it == table.end() ? PhysicalInterfaceType::Unknown : it->second;
}

void closeOrReport(std::uint32_t connection)
{
    if (reg::closeConnection(connection) != platform::status::success)
        std::printf("*** Error - IOServiceClose(handle=%d).\n", static_cast<int>(connection));
}

// "BSD Name" at or below an entry, when it is a string.
bool bsdNameBelow(reg::ObjectHandle entry, std::wstring& name)
{
    // Recursive without SearchParents: the name comes from the entry or its descendants, without
    // "/dev/".
    ValueRef v(reg::searchProperty(entry, reg::kBSDNameKey, reg::SearchRecursive));
    if (!v || !v->isKind(ValueKind::String))
        return false;
    name = IOKitUtilities::cfStringToStdWString(v.get(), platform::StringEncoding::UTF32);
    return true;
}

} // namespace

MacDriveEntryPoint::MacDriveEntryPoint(IOObject&& service)
    : m_service(std::move(service))
{
}

MacDriveEntryPoint::~MacDriveEntryPoint()
{
    closeConnection();
}

void MacDriveEntryPoint::closeConnection()
{
    // The handle is zeroed even when closing fails, so a second call never closes it again.
    if (m_connection != 0)
        closeOrReport(m_connection);
    m_connection = 0;
}

bool MacDriveEntryPoint::validateEntryPoint() const
{
    // Drives with no readable interconnect, or one not in the table, are rejected; discovery uses
    // this to skip them.
    return m_service && getPhysicalInterface() != PhysicalInterfaceType::Unknown;
}

bool MacDriveEntryPoint::getMounted() const
{
    // Mounted means at least one mount-table entry belongs to this disk, read anew on each call.
    return !getMountedVolumes().empty();
}

std::wstring MacDriveEntryPoint::getSerialNumber() const
{
    return IOKitUtilities::getSerialNumber(m_service);
}
std::uint16_t MacDriveEntryPoint::getVendorID() const
{
    return IOKitUtilities::getVendorID(m_service);
}
std::uint16_t MacDriveEntryPoint::getProductID() const
{
    return IOKitUtilities::getProductID(m_service);
}
std::wstring MacDriveEntryPoint::getVendorName() const
{
    return IOKitUtilities::getVendorName(m_service);
}
std::wstring MacDriveEntryPoint::getProductName() const
{
    return IOKitUtilities::getProductName(m_service);
}
std::wstring MacDriveEntryPoint::getBSDName() const
{
    return IOKitUtilities::getBSDName(m_service);
}

bool MacDriveEntryPoint::getRemovableMedia() const
{
    // A missing key reads as -1, which is not 0, so a disk without "Removable" counts as
    // removable.
    return IOKitUtilities::GetServiceCharProperty(m_service.get(), "Removable") != 0;
}

PhysicalInterfaceType MacDriveEntryPoint::getPhysicalInterface() const
{
    // Searches descendants and ancestors in one call, unlike the down-then-up reads of
    // IOKitUtilities.
    ValueRef protocol(
        reg::searchProperty(m_service.get(), "Protocol Characteristics", reg::SearchRecursive | reg::SearchParents));
    if (!protocol || !protocol->isKind(ValueKind::Dictionary))
        return PhysicalInterfaceType::Unknown;
    const Value* text = protocol->get("Physical Interconnect");
    if (!text || !text->isKind(ValueKind::String))
        return PhysicalInterfaceType::Unknown;
    return interfaceFromText(cfStringToStdString(text, platform::StringEncoding::UTF8));
}

std::vector<disks::MountInfo> MacDriveEntryPoint::mountedFileSystems() const
{
    std::vector<disks::MountInfo> ours;
    const std::string device = narrowToBytes(getBSDName());
    // Without a device path nothing is matched, rather than comparing mounts against an empty
    // name.
    if (device.empty())
        return ours;
    for (auto& m : disks::mounts()) {
        if (disks::isVolumeOf(m.mountedFrom, device))
            ours.push_back(std::move(m));
    }
    return ours;
}

std::vector<std::wstring> MacDriveEntryPoint::getMountedVolumes() const
{
    std::vector<std::wstring> volumes;
    // Each call reads the mount table anew, so getMountedVolumes and getVolumeMountedPoints give
    // parallel lists only when the table did not change between their calls.
    for (const auto& m : mountedFileSystems())
        volumes.push_back(widenBytes(m.mountedFrom));
    return volumes;
}

std::vector<std::wstring> MacDriveEntryPoint::getVolumeMountedPoints() const
{
    std::vector<std::wstring> points;
    for (const auto& m : mountedFileSystems())
        points.push_back(widenBytes(m.mountedOn));
    return points;
}

std::uint64_t MacDriveEntryPoint::getCapacity() const
{
    return IOKitUtilities::GetServiceUInt64Property(m_service.get(), "Size");
}

MacDriveEntryPoint::VolumeStatistics MacDriveEntryPoint::firstVolumeStatistics(
    std::uint64_t& blockSize, std::uint64_t& blockCount) const
{
    // The first call, with no buffer, gives the count used to size the buffer; a negative result
    // is a failure.
    const int count = disks::fileSystemStatistics(nullptr, 0);
    if (count < 0)
        return VolumeStatistics::Failed;
    if (count == 0)
        return VolumeStatistics::NotMounted;
    std::vector<disks::MountInfo> entries(static_cast<std::size_t>(count));
    // The table may have grown since it was counted: never read past what was allocated.
    const int filled = std::min(disks::fileSystemStatistics(entries.data(), count), count);
    if (filled < 0)
        return VolumeStatistics::Failed;
    const std::string device = narrowToBytes(getBSDName());
    // The first mounted file system on this disk decides; its block size and count describe that
    // volume, not the whole disk.
    for (int i = 0; i < filled; ++i) {
        const disks::MountInfo& m = entries[static_cast<std::size_t>(i)];
        if (disks::isVolumeOf(m.mountedFrom, device)) {
            blockSize = m.blockSize;
            blockCount = m.blockCount;
            return VolumeStatistics::Found;
        }
    }
    return VolumeStatistics::NotMounted;
}

std::uint64_t MacDriveEntryPoint::getSectorSize() const
{
    std::uint64_t size = 0, blocks = 0;
    // A mounted volume's block size wins; a failed table read gives 0 without trying the
    // registry's "Preferred Block Size".
    switch (firstVolumeStatistics(size, blocks)) {
    case VolumeStatistics::Failed:
        return 0;
    case VolumeStatistics::Found:
        return size;
    case VolumeStatistics::NotMounted:
        break;
    }
    return IOKitUtilities::GetServiceUInt64Property(m_service.get(), "Preferred Block Size");
}

std::uint64_t MacDriveEntryPoint::getSectorCount() const
{
    std::uint64_t size = 0, blocks = 0;
    switch (firstVolumeStatistics(size, blocks)) {
    case VolumeStatistics::Failed:
        return 0;
    case VolumeStatistics::Found:
        return blocks;
    case VolumeStatistics::NotMounted:
        break;
    }
    // When unmounted, the count is capacity divided by sector size, e.g. 500107862016 / 512 =
    // 976773168; it is 0 when the size is unknown.
    const std::uint64_t sectorSize = getSectorSize();
    return sectorSize == 0 ? 0 : getCapacity() / sectorSize;
}

std::wstring MacDriveEntryPoint::getFirmwareRevision() const
{
    ValueRef v(
        reg::searchProperty(m_service.get(), "Product Revision Level", reg::SearchRecursive | reg::SearchParents));
    if (!v || !v->isKind(ValueKind::String))
        return {};
    return IOKitUtilities::cfStringToStdWString(v.get(), platform::StringEncoding::UTF32);
}

std::vector<std::wstring> MacDriveEntryPoint::getPartitionBSDNames() const
{
    std::vector<std::wstring> names;
    // The disk's "BSD Unit" number selects its partitions: the media entries that are not whole
    // and share that unit.
    ValueRef unit(IOKitUtilities::GetServiceTypeRefProperty(m_service.get(), "BSD Unit"));
    if (!unit)
        return names;
    Value* matching = reg::matchingForClass(reg::kMediaClass);
    if (!matching)
        return names;
    matching->set("Whole", ValueRef(Value::boolean(false)).get());
    matching->set("BSD Unit", unit.get());
    std::vector<reg::ObjectHandle> found;
    if (reg::getMatchingServices(matching, found) != platform::status::success)
        return names;
    for (reg::ObjectHandle partition : found) {
        // Each partition handle is released once its name is read.
        IOObject owned(partition);
        names.push_back(IOKitUtilities::getBSDName(owned));
    }
    return names;
}

unsigned MacDriveEntryPoint::getPartitionCount() const
{
    return static_cast<unsigned>(getPartitionBSDNames().size());
}

bool MacDriveEntryPoint::isMediaAccessible() const
{
    // Only checks that a device path can be read; the disk is not opened.
    return !getBSDName().empty();
}

bool MacDriveEntryPoint::runDiskTool(const std::vector<std::string>& verb, const char* operation) const
{
    std::vector<std::string> argv = { "diskutil" };
    argv.insert(argv.end(), verb.begin(), verb.end());
    const std::string device = narrowToBytes(getBSDName());
    // No shell: the device path is one argument whatever it holds. Without a disk the tool runs bare.
    if (!device.empty())
        argv.push_back(device);
    // The command line is built only for the error message; the output file goes to runCommand
    // separately.
    std::string commandLine;
    for (const std::string& a : argv)
        commandLine += a + " ";
    commandLine += std::string(">> ") + kTempFile;

    int exitStatus = 0; // the tool's own status is not looked at
    // Success is that the command ran with its output in "temp.txt": judging by a later open of the
    // name would count a planted link as success.
    if (platform::host::runCommand(argv, kTempFile, exitStatus) == platform::status::success) {
        // The output file is removed only after a successful run.
        std::remove(kTempFile);
        return true;
    }
    std::printf("*** Error - MacDriveEntryPoint::%s - %s\n", operation, commandLine.c_str());
    return false;
}

bool MacDriveEntryPoint::unMountDisk() const
{
    // Runs "diskutil unmountDisk force" followed by this disk's device path.
    return runDiskTool({ "unmountDisk", "force" }, "unmountDisk");
}

bool MacDriveEntryPoint::safeEject() const
{
    return runDiskTool({ "eject" }, "safeEject");
}

bool MacDriveEntryPoint::tryMount() const
{
    // Does nothing and always reports success.
    return true;
}

bool MacDriveEntryPoint::setupServiceForDriver(const std::string& driverClass)
{
    // The disk's own name, which candidates must match.
    std::wstring diskName;
    if (!bsdNameBelow(m_service.get(), diskName))
        return false;

    // Candidate driver entries, each disk name at most once.
    std::vector<std::pair<IOObject, std::wstring>> candidates;
    // Takes the entry by value, so an entry that is not kept is released when the lambda returns;
    // the first entry seen for a name wins.
    auto add = [&](IOObject entry) {
        std::wstring name;
        if (!bsdNameBelow(entry.get(), name))
            return;
        for (const auto& c : candidates) {
            if (c.second == name)
                return;
        }
        candidates.emplace_back(std::move(entry), name);
    };
    std::vector<reg::ObjectHandle> found;
    if (reg::getMatchingServices(reg::matchingForClass(driverClass), found) == platform::status::success) {
        for (reg::ObjectHandle h : found)
            add(IOObject(h));
    }
    // Driver entries are also found as the first child of a SCSI nub, when that child's "IOClass"
    // equals driverClass.
    for (const char* nubClass :
        { "IOSCSIPeripheralDeviceNub", "IOSCSILogicalUnitNub", "IOSCSIHierarchicalLogicalUnit" }) {
        if (reg::getMatchingServices(reg::matchingForClass(nubClass), found) != platform::status::success)
            continue;
        for (reg::ObjectHandle h : found) {
            IOObject nub(h);
            std::vector<reg::ObjectHandle> children;
            if (reg::getChildren(nub.get(), children) != platform::status::success)
                continue;
            // Every child is wrapped so all are released; only the first is examined.
            std::vector<IOObject> owned;
            for (reg::ObjectHandle c : children)
                owned.emplace_back(c);
            if (owned.empty())
                continue;
            ValueRef cls(reg::copyProperty(owned.front().get(), "IOClass"));
            if (cls && cls->isKind(ValueKind::String)
                && cfStringToStdString(cls.get(), platform::StringEncoding::UTF8) == driverClass)
                add(std::move(owned.front()));
        }
    }

    for (const auto& c : candidates) {
        // The first candidate for this disk is the only one tried: if opening it fails, no other
        // is attempted.
        if (c.second != diskName)
            continue;
        reg::ConnectionHandle opened = 0;
        if (reg::openConnection(c.first.get(), 0, opened) != platform::status::success)
            return false;
        if (opened == 0)
            return false;
        // The old connection is closed only after the new one has opened, so a failure leaves the
        // previous connection in place.
        closeConnection();
        m_connection = opened;
        return true;
    }
    return false;
}

} // namespace Talvo
