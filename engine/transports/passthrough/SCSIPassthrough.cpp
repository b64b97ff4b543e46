/*
 * Routes each vendor command to one of two user clients, chosen by the IOClass found around the
 * drive's service. The constructor sets up a service for the older driver when it can, and
 * otherwise for the kernel extension. sendCommand checks the drive and its connection, reads
 * IOClass and dispatches the command. On the older driver's path the command is acquired, sent as
 * a 32-byte record and released on the drive's own connection. On the kernel extension's path a
 * device interface is made from the disk's BSD name and opened, and SendCmd sends the command over
 * a fresh service connection.
 */
#include "SCSIPassthrough.h"

#include "ASMediaDeviceInterface.h"
#include "CFStringConversion.h"
#include "com_Talvo_ScsiType00.h"
#include "Dump.h"
#include "IOKitUtilities.h"
#include "KextCommand.h"
#include "Logging.h"
#include "MacDriveEntryPoint.h"
#include "UserClientCall.h"
#include "UserClientRecords.h"

#include <registry/Registry.h>
#include <registry/Value.h>

#include <cstdio>
#include <cstring>

namespace reg = platform::registry;
using platform::ValueKind;
using platform::ValueRef;

namespace {

constexpr const char* kOlderDriverClass = "com_Talvo_ScsiType00";
constexpr const char* kKextDriverClassName = "com_mirrane_IOSED01";

enum Direction { kDataIn = 1, kDataOut = 2, kNoData = 3 };

// Whole and case-sensitive, as string references compare.
bool isClass(const platform::Value* driverClass, const char* name)
{
    const ValueRef reference(Talvo::IOKitUtilities::cfStringFromUtf8(name));
    // A name that cannot be converted counts as no match.
    return reference && driverClass->equals(reference.get());
}

// "0x" and the code part of a platform result (its low 14 bits) as 8 hexadecimal digits.
std::string resultCode(std::int32_t result)
{
    char text[16];
    // For example, a result of 0x12345 keeps 0x2345 and prints as "0x00002345"; the digits are
    // lower case.
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(result) & 0x3FFFu);
    return text;
}

bool sendThroughOlderDriver(Talvo::MacDriveEntryPoint& drive, Talvo::SCSICommandType type, std::uint64_t length,
    std::vector<std::uint8_t> const& cdb, std::uint8_t* data)
{
    namespace older = com_Talvo_ScsiType00;
    // The acquire payload is two bytes: zero, then the command's first byte, or 0 when the block
    // is empty.
    unsigned char payload[2] = { 0x00, cdb.empty() ? static_cast<unsigned char>(0) : cdb[0] };
    const older::Connection connection = drive.connection();
    const std::int32_t acquired = older::testAcquire(connection, payload, sizeof payload);
    // When acquire fails, nothing is sent and nothing is released.
    if (acquired != 0) {
        Talvo::Logging::error() << "sendCommand(). testAcquire returned: " << resultCode(acquired);
        return false;
    }

    std::uint8_t record[older::kCommandRecordSize] = {};
    // Blocks longer than 16 bytes are cut to 16, and the length byte records how many bytes were
    // copied.
    const std::size_t cdbLength = cdb.size() < 16 ? cdb.size() : 16;
    std::memcpy(record, cdb.data(), cdbLength);
    record[16] = static_cast<std::uint8_t>(cdbLength);
    // Each tunnel type takes its plain counterpart's direction; every type other than no-data and
    // the two data-out types is sent as data in.
    record[17] = type == Talvo::SCSICommandTypeNoData                                            ? kNoData
        : (type == Talvo::SCSICommandTypeDataOut || type == Talvo::SCSICommandTypeTunnelDataOut) ? kDataOut
                                                                                                 : kDataIn;
    // The marker is stored low byte first in bytes 18–19, like the buffer address in bytes 20–27
    // and the length in bytes 28–31.
    record[18] = static_cast<std::uint8_t>(older::kCommandMarker & 0xFF);
    record[19] = static_cast<std::uint8_t>(older::kCommandMarker >> 8);
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(data);
    // The length is cut to 32 bits, so a length of 4 GiB or more wraps.
    const std::uint32_t length32 = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 8; ++i)
        record[20 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    for (int i = 0; i < 4; ++i)
        record[28 + i] = static_cast<std::uint8_t>(length32 >> (8 * i));
    std::uint8_t reply[older::kCommandReplySize] = {};
    const std::int32_t sent
        = callUserClient(connection, older::kSelectorCommand, record, sizeof record, reply, sizeof reply);
    if (sent != 0)
        Talvo::Logging::error() << "sendCommand(). IOConnectCallMethod returned: " << resultCode(sent);

    // Release runs whether or not the send succeeded, and its failure is only logged: the result
    // depends on the send alone.
    const std::int32_t released = older::testRelease(connection);
    if (released != 0)
        Talvo::Logging::error() << "sendCommand(). testRelease returned: " << resultCode(released);
    return sent == 0;
}

bool sendThroughKext(std::shared_ptr<Talvo::AbstractDriveEntryPoint> const& drive, Talvo::SCSICommandType type,
    std::uint64_t length, std::vector<std::uint8_t> const& cdb, std::uint8_t* data)
{
    const std::string name = Helper::getDeviceName(drive);
    // A drive with no BSD name in the registry is refused before any interface is made.
    if (name.empty())
        return false;
    std::shared_ptr<DeviceInterface> device = createDeviceInterface(name);
    // createDeviceInterface returns the interface even when Init fails, so a bad name shows up
    // here as a failed Open.
    if (device->Open() != DI_SUCCESS) {
        Talvo::Logging::error() << "sendCommand(). Cannot open device: " << name;
        return false;
    }
    int status = DI_BAD_COMMAND;
    unsigned long transferred = 0;
    switch (type) {
    case Talvo::SCSICommandTypeDataIn:
    case Talvo::SCSICommandTypeTunnelDataIn:
        status = SendCmd(device, kDataIn, length, cdb, data, &transferred);
        break;
    case Talvo::SCSICommandTypeDataOut:
    case Talvo::SCSICommandTypeTunnelDataOut:
        status = SendCmd(device, kDataOut, length, cdb, data, &transferred);
        break;
    // No-data commands and unknown types are not sent and report failure; the device is still
    // closed below.
    default:
        break;
    }
    device->Close();
    return status == DI_SUCCESS;
}

} // namespace

namespace Talvo {

SCSIPassthrough::SCSIPassthrough(std::shared_ptr<AbstractDriveEntryPoint> const& drive)
    : m_drive(drive)
{
    // Only Mac drives get a service; any other drive leaves it unset, and sendCommand then reports
    // an invalid service.
    auto* mac = dynamic_cast<MacDriveEntryPoint*>(m_drive.get());
    if (mac == nullptr)
        return;
    // The older driver comes first; the kernel extension is tried only when no service could be
    // set up for the older one.
    if (mac->setupServiceForDriver(kOlderDriverClass)) {
        Logging::error() << "Use deprecated: " << kOlderDriverClass;
        return;
    }
    if (mac->setupServiceForDriver(kKextDriverClassName))
        Logging::error() << "Use new: " << kKextDriverClassName;
}

SCSIPassthrough::~SCSIPassthrough() = default;

bool SCSIPassthrough::sendCommand(
    SCSICommandType type, std::uint64_t length, std::vector<std::uint8_t> const& cdb, std::uint8_t* data) const
{
    if (!m_drive) {
        Logging::error() << " sendCommand(). Invalid Drive Entry Point";
        return false;
    }
    auto* mac = dynamic_cast<MacDriveEntryPoint*>(m_drive.get());
    // A zero connection means no service was set up, so neither driver can be called.
    if (mac == nullptr || mac->connection() == 0) {
        Logging::error() << "sendCommand(). Invalid service";
        return false;
    }
    ValueRef driverClass(
        reg::searchProperty(mac->service().get(), "IOClass", reg::SearchRecursive | reg::SearchParents));
    if (!driverClass || !driverClass->isKind(ValueKind::String)) {
        Logging::error() << "sendCommand(). Invalid CF representation of a registry entry's property";
        return false;
    }
    if (isClass(driverClass.get(), kOlderDriverClass))
        return sendThroughOlderDriver(*mac, type, length, cdb, data);
    if (isClass(driverClass.get(), kKextDriverClassName))
        return sendThroughKext(m_drive, type, length, cdb, data);
    // A service driven by any other class is refused.
    return false;
}

} // namespace Talvo

namespace Helper {

std::string getDeviceName(std::shared_ptr<Talvo::AbstractDriveEntryPoint> const& drive)
{
    auto* mac = dynamic_cast<Talvo::MacDriveEntryPoint*>(drive.get());
    if (mac == nullptr)
        return std::string();
    ValueRef name(reg::searchProperty(mac->service().get(), reg::kBSDNameKey, reg::SearchRecursive));
    if (!name || !name->isKind(ValueKind::String))
        return std::string();
    return cfStringToStdString(name.get(), platform::StringEncoding::UTF8);
}

} // namespace Helper

std::shared_ptr<DeviceInterface> createDeviceInterface(std::string const& name)
{
    std::shared_ptr<DeviceInterface> device;
    // The prefix needs at least one character after it: "scsi:disk3" gives "disk3" with the SCSI
    // transport, while "scsi:" alone is kept whole and uses ATA.
    if (name.size() >= 6 && name.compare(0, 5, "scsi:") == 0)
        device = std::make_shared<com_mirrane_IOSED01::ASMediaDeviceInterface>(name.c_str() + 5, kTransportSCSI);
    else
        device = std::make_shared<com_mirrane_IOSED01::ASMediaDeviceInterface>(name.c_str(), kTransportATA);
    if (device->Init() != DI_SUCCESS)
        Talvo::Logging::error() << "Init:Failed";
    return device;
}

int SendCmd(std::shared_ptr<DeviceInterface> const& device, int direction, std::uint64_t length,
    std::vector<std::uint8_t> const& cdb, std::uint8_t* data, unsigned long* transferred)
{
    // Each call opens its own service connection through this scope object.
    stServiceConnection scope(device);
    ServiceConnectStatus* connection = scope.connectStatus();
    if (!scope.isOpen() || connection == nullptr) {
        Talvo::Logging::error() << "SendCmd: No service";
        return DI_NO_CONNECTION;
    }
    auto* mac = static_cast<DeviceInterfaceMacBase*>(device.get());
    unsigned char block[12] = {};
    // Only the first 12 bytes reach the kernel extension, and shorter blocks are padded with
    // zeros.
    std::memcpy(block, cdb.data(), cdb.size() < sizeof block ? cdb.size() : sizeof block);
    const std::uint32_t length32 = static_cast<std::uint32_t>(length);

    if (direction == kDataIn) {
        // Only data in insists on a buffer; data out passes the pointer on even when it is null.
        if (data == nullptr) {
            Talvo::Logging::error() << "SendCmd: Invalid buffer";
            return DI_NO_BUFFER;
        }
        const KextCommandResult r = kextDataIn(*connection, mac->getTransport(), block, data, length32, 0);
        switch (r.failure) {
        case KextCommandResult::CallFailed:
            Talvo::Logging::error() << "SendCmd: call failed, error: " << userClientErrorText(r.callResult);
            Talvo::Logging::error() << "CDB: " << Dump::dump(block, sizeof block);
            break;
        case KextCommandResult::BadCount:
            Talvo::Logging::error() << "SendCmd: Bad transferred count ";
            break;
        case KextCommandResult::BadHash:
            Talvo::Logging::error() << "SendCmd: Bad hash ";
            break;
        case KextCommandResult::None:
            break;
        }
        // The transferred count is reported even after one of the failures logged above; data out
        // never sets it.
        if (transferred != nullptr)
            *transferred = r.transferred;
        return r.status;
    }
    if (direction == kDataOut) {
        const KextCommandResult r = kextDataOut(*connection, mac->getTransport(), block, data, length32, 0);
        if (r.failure == KextCommandResult::CallFailed) {
            Talvo::Logging::error() << "SendCmd: call failed (2), error: " << userClientErrorText(r.callResult);
            Talvo::Logging::error() << "CDB: " << Dump::dump(block, sizeof block);
            // The outgoing data is dumped only when there is a buffer.
            Talvo::Logging::error() << "Data: " << Dump::dump(data, data != nullptr ? length32 : 0);
        }
        return r.status;
    }
    // Any direction other than 1 or 2 is refused without calling the kernel extension.
    return DI_BAD_COMMAND;
}
