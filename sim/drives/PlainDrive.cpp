/*
 * Builds a simulated drive as a stack of registry entries: a USB device and interface (or a
 * FireWire device and unit), a SCSI nub, an optional driver entry, a block-storage entry, the
 * whole-disk media and one media entry per slice. Slices that name a mount point are mounted.
 * Every entry created goes into m_entries with one reference, which the constructor registers
 * after the stack is complete and the destructor releases. unplug terminates everything from the
 * bus device down, while ejectMedia terminates only the media.
 */
#include "PlainDrive.h"

#include "disks/MountTable.h"
#include "host/FileSystemRoot.h"

#include <filesystem>
#include <system_error>

namespace sim {

namespace reg = platform::registry;
using platform::NumberType;
using platform::Value;
using platform::ValueRef;

namespace {

// When no value can be made from the text, the key is left unset rather than set to nothing.
void setString(reg::ObjectHandle e, const std::string& key, const std::string& text)
{
    ValueRef v(Value::stringFromUtf8(text));
    if (v)
        reg::setProperty(e, key, v.get());
}

void setNumber(reg::ObjectHandle e, const std::string& key, NumberType type, std::int64_t n)
{
    ValueRef v(Value::number(type, n));
    reg::setProperty(e, key, v.get());
}

void setBool(reg::ObjectHandle e, const std::string& key, bool b)
{
    ValueRef v(Value::boolean(b));
    reg::setProperty(e, key, v.get());
}

} // namespace

PlainDrive::PlainDrive(DriveSpec spec, int bsdUnit, const DriverStarter& starter)
    : m_spec(std::move(spec))
    , m_unit(bsdUnit)
{
    const bool usb = m_spec.bus == DriveSpec::Bus::USB;
    // Records each entry so that it is registered at the end of the constructor and released in
    // the destructor, in creation order, which is top down.
    auto make = [this](const std::string& cls, const std::string& name, reg::ObjectHandle parent) {
        const reg::ObjectHandle e = reg::createEntry(cls, name);
        reg::attach(e, parent);
        m_entries.push_back(e);
        return e;
    };
    // The root handle is needed only while building and is released once the block-storage entry
    // stands.
    const reg::ObjectHandle top = reg::root();

    // Bus device and the entry between it and the SCSI nub.
    reg::ObjectHandle above = 0;
    if (usb) {
        m_busDevice = make("IOUSBDevice", m_spec.productName, top);
        // Both the device and its interface carry the vendor and product ids; the loop leaves
        // `above` at the interface, so the nub hangs under "<product>@0", not under the device.
        for (reg::ObjectHandle e : { m_busDevice, make("IOUSBInterface", m_spec.productName + "@0", m_busDevice) }) {
            setNumber(e, "idVendor", NumberType::SInt32, m_spec.vendorId);
            setNumber(e, "idProduct", NumberType::SInt32, m_spec.productId);
            above = e;
        }
        setString(m_busDevice, "USB Serial Number", m_spec.serial);
        setString(m_busDevice, "USB Vendor Name", m_spec.vendorName);
        setString(m_busDevice, "USB Product Name", m_spec.productName);
    } else {
        m_busDevice = make("IOFireWireDevice", m_spec.productName, top);
        setNumber(m_busDevice, "Vendor_ID", NumberType::SInt32, m_spec.vendorId);
        setNumber(m_busDevice, "Product_ID", NumberType::SInt32, m_spec.productId);
        setNumber(m_busDevice, "GUID", NumberType::SInt64, static_cast<std::int64_t>(m_spec.guid));
        setString(m_busDevice, "FireWire Vendor Name", m_spec.vendorName);
        setString(m_busDevice, "FireWire Product Name", m_spec.productName);
        above = make("IOFireWireUnit", "unit", m_busDevice);
    }

    // For example, an empty interconnect on a FireWire drive gives "FireWire", and "-" skips the
    // characteristics dictionary entirely.
    std::string interconnect = m_spec.interconnect.empty() ? (usb ? "USB" : "FireWire") : m_spec.interconnect;
    const std::string nubClass
        = m_spec.nubClass.empty() ? (usb ? "IOSCSIPeripheralDeviceNub" : "IOSCSILogicalUnitNub") : m_spec.nubClass;
    m_nub = make(nubClass, nubClass, above);
    if (interconnect != "-") {
        ValueRef protocol(Value::dictionary());
        protocol->set("Physical Interconnect", ValueRef(Value::stringFromUtf8(interconnect)).get());
        protocol->set("Physical Interconnect Location", ValueRef(Value::stringFromUtf8("External")).get());
        reg::setProperty(m_nub, "Protocol Characteristics", protocol.get());
        // A FireWire device describes its own bus too, so the FireWire matching can accept it.
        if (!usb)
            reg::setProperty(m_busDevice, "Protocol Characteristics", protocol.get());
    }
    setString(m_nub, "Vendor Identification", m_spec.vendorName);
    setString(m_nub, "Product Identification", m_spec.productName);
    setString(m_nub, "Product Revision Level", m_spec.revision);
    setNumber(m_nub, "Peripheral Device Type", NumberType::SInt8, 0);

    // The driver: the nub's first child.
    reg::ObjectHandle storageParent = m_nub;
    // A starter takes precedence over driverClass. Its entry is already attached to the nub, so it
    // is only recorded, and only when nonzero.
    if (starter) {
        m_driver = starter(m_nub, m_spec);
        if (m_driver)
            m_entries.push_back(m_driver);
    } else if (!m_spec.driverClass.empty()) {
        // An unknown driver class is defined on the spot as a kind of
        // IOSCSIPeripheralDeviceType00.
        if (!reg::classExists(m_spec.driverClass))
            reg::defineClass(m_spec.driverClass, "IOSCSIPeripheralDeviceType00");
        m_driver = make(m_spec.driverClass, m_spec.driverClass, m_nub);
        setString(m_driver, "IOClass", m_spec.driverClass);
        setString(m_driver, "Mirrane_Serial_Number", m_spec.driverSerial.value_or(m_spec.serial));
    }
    // Without a driver, the block-storage entry sits directly under the nub.
    if (m_driver)
        storageParent = m_driver;

    m_blockStorage = make("IOBlockStorageServices", "IOBlockStorageServices", storageParent);
    reg::release(top);
    // The media are added before registration so that they are registered in the same top-down
    // pass.
    addMedia();
    // Registered only once the whole stack stands, top down, so that whoever is notified of one entry
    // finds everything below it in place.
    for (reg::ObjectHandle e : m_entries)
        reg::registerService(e);
}

void PlainDrive::addMedia()
{
    // A whole media entry is a leaf only when it has no slices, and a slice is always a leaf.
    auto make = [this](const std::string& name, reg::ObjectHandle parent, bool whole) {
        const reg::ObjectHandle e = reg::createEntry(reg::kMediaClass, name);
        reg::attach(e, parent);
        m_entries.push_back(e);
        setString(e, reg::kBSDNameKey, name);
        setNumber(e, "BSD Unit", NumberType::SInt32, m_unit);
        setBool(e, "Whole", whole);
        setBool(e, "Leaf", !whole || m_spec.slices.empty());
        return e;
    };
    m_media = make(bsdName(), m_blockStorage, true);
    setNumber(m_media, "Size", NumberType::SInt64, static_cast<std::int64_t>(m_spec.size));
    setNumber(
        m_media, "Preferred Block Size", NumberType::SInt64, static_cast<std::int64_t>(m_spec.preferredBlockSize));
    // Some specs store "Removable" as 0/1 instead of a boolean.
    if (m_spec.removableAsNumber)
        setNumber(m_media, "Removable", NumberType::SInt32, m_spec.removable ? 1 : 0);
    else
        setBool(m_media, "Removable", m_spec.removable);

    // An empty root means the real file system, where no mount-point folders are created.
    const std::string root = platform::host::fileSystemRoot();
    for (std::size_t i = 0; i < m_spec.slices.size(); ++i) {
        const SliceSpec& slice = m_spec.slices[i];
        const reg::ObjectHandle e = make(bsdName() + "s" + std::to_string(i + 1), m_media, false);
        // The slice size in bytes, for example 4096 × 256 blocks = 1048576.
        setNumber(e, "Size", NumberType::SInt64, static_cast<std::int64_t>(slice.blockSize * slice.blockCount));
        // Unmounted slices still get their media entry.
        if (slice.mountPoint.empty())
            continue;
        platform::disks::mount(
            { slicePath(i), slice.mountPoint, slice.fileSystemType, slice.blockSize, slice.blockCount });
        // Volumes are real folders only inside a chosen file-system root, never on the real one.
        if (!root.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(platform::host::systemPath(slice.mountPoint), ec);
        }
    }
}

PlainDrive::~PlainDrive()
{
    // Unplugging first lets terminate notifications fire while our references still keep the
    // entries alive.
    unplug();
    for (reg::ObjectHandle e : m_entries)
        reg::release(e);
}

std::string PlainDrive::bsdName() const
{
    return "disk" + std::to_string(m_unit);
}
std::string PlainDrive::devicePath() const
{
    return "/dev/" + bsdName();
}
std::string PlainDrive::slicePath(std::size_t index) const
{
    return devicePath() + "s" + std::to_string(index + 1);
}

bool PlainDrive::attached() const
{
    // False before the bus device exists and once a terminate has taken it out of the tree.
    return m_busDevice && reg::isInTree(m_busDevice);
}

void PlainDrive::unplug()
{
    // Volumes are unmounted even when the drive is already detached, so repeated calls are
    // harmless.
    platform::disks::unmountVolumesOf(devicePath());
    if (attached())
        reg::terminate(m_busDevice);
}

void PlainDrive::ejectMedia()
{
    platform::disks::unmountVolumesOf(devicePath());
    // A second eject does not terminate the media again, but onEject is still called.
    if (m_media && reg::isInTree(m_media))
        reg::terminate(m_media);
    if (m_spec.onEject)
        m_spec.onEject();
}

} // namespace sim
