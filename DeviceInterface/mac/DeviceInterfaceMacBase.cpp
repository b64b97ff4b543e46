/*
 * Finds the disk's driver service by BSD name or by serial, searching each _PARENT_SERVICE_NAMES
 * class in order, and holds it in connectStatus between Open and Close. sendCmd classifies the
 * opcode as data-in or data-out, opens a stServiceConnection from shared_from_this, and routes the
 * block to kextDataIn or kextDataOut. mediaOnline and getKextVersion call user-client selectors
 * directly with the packed records. Because every command needs shared_from_this, instances must
 * be owned by a std::shared_ptr.
 */
#include "DeviceInterfaceMacBase.h"

#include "DriverServiceLookup.h"
#include "KextCommand.h"
#include "QzLogger.h"
#include "UserClientCall.h"
#include "UserClientRecords.h"
#include "WaitForDisk.h"

#include <registry/Registry.h>

#include <cassert>

namespace {

enum class Direction { None, In, Out };

// Example: 0x5C gives In, 0x8A gives Out, 0xF3 gives Out through the range test, and 0x00 gives
// None, which sendCmd refuses with DI_BAD_COMMAND.
Direction directionOf(unsigned char operationCode)
{
    switch (operationCode) {
    case 0x45:
    case 0x5C:
    case 0x5D:
    case 0xD0:
    case 0xEC:
        return Direction::In;
    case 0x47:
    case 0x5E:
    case 0x5F:
    case 0x8A:
    case 0xD1:
        return Direction::Out;
    default:
        return operationCode >= 0xF1 && operationCode <= 0xF6 ? Direction::Out : Direction::None;
    }
}

template <class Lookup> unsigned int firstService(const std::string& key, Lookup lookup)
{
    // Nub classes are tried in table order, and the first non-zero service wins; 0 means no class
    // had the disk.
    for (const char* nubClass : _PARENT_SERVICE_NAMES) {
        if (const unsigned int service = lookup(nubClass, key))
            return service;
    }
    return 0;
}

} // namespace

DeviceInterfaceMacBase::DeviceInterfaceMacBase(char const* n, DeviceCdbFunc* filler)
    : DeviceInterface(n, filler)
{
    // Only a name of exactly 5 characters is kept as a BSD name, such as "disk2". Any other
    // length, such as "disk12", is moved to serial, so Open looks it up by serial and DeviceName
    // resolves it later.
    if (name.size() != 5) {
        serial = name;
        name.clear();
    }
}

// The tag keeps the name as a BSD name whatever its length.
DeviceInterfaceMacBase::DeviceInterfaceMacBase(char const* bsdName, DeviceCdbFunc* filler, NameIsBSDName)
    : DeviceInterface(bsdName, filler)
{
}

DeviceInterfaceMacBase::~DeviceInterfaceMacBase()
{
    // The owner must close before letting go; a held service is a programming error, but the
    // reference is still given back.
    assert(connectStatus.getDeviceService() == 0 && "connectStatus.getDeviceService() == IO_OBJECT_NULL");
    // The assertion fires only in builds without NDEBUG, and the service is released regardless.
    Close();
}

DeviceInterfaceAccess DeviceInterfaceMacBase::getAccess()
{
    // The transport numbers match the access enum: 1 gives ATA PASS THROUGH and 2 gives SCSI.
    return static_cast<DeviceInterfaceAccess>(transport);
}

int DeviceInterfaceMacBase::Open()
{
    unsigned int service = 0;
    // A BSD name takes precedence, and the serial is used only while the name is still empty.
    if (!name.empty())
        service = firstService(name, findDriverServiceByBSDName);
    else if (!serial.empty())
        service = firstService(serial, findDriverServiceBySerial);
    if (service == 0)
        return DI_NO_SERVICE;
    // A second open must not leak the service held from the first.
    Close();
    connectStatus.setDeviceService(service);
    return DI_SUCCESS;
}

void DeviceInterfaceMacBase::Close()
{
    const unsigned int service = connectStatus.getDeviceService();
    // The field is cleared before the release, so IsOpen is already false when the reference goes
    // back.
    if (service != 0) {
        connectStatus.setDeviceService(0);
        platform::registry::release(service);
    }
}

bool DeviceInterfaceMacBase::IsOpen()
{
    return connectStatus.getDeviceService() != 0;
}

std::string DeviceInterfaceMacBase::DeviceName()
{
    // Resolves the BSD name from the serial once and caches it. If no class has the serial, the
    // name stays empty and the next call searches again.
    if (name.empty()) {
        for (const char* nubClass : _PARENT_SERVICE_NAMES) {
            name = findBSDNameBySerial(nubClass, serial);
            if (!name.empty())
                break;
        }
    }
    return name;
}

int DeviceInterfaceMacBase::sendCmd(unsigned char operationCode, unsigned char const* cdb, void* buffer,
    unsigned int length, unsigned long* transferred)
{
    // Checks run cheapest first: the buffer, then the opcode, and only then the connection.
    if (buffer == nullptr)
        return DI_NO_BUFFER;
    const Direction direction = directionOf(operationCode);
    if (direction == Direction::None)
        return DI_BAD_COMMAND;
    // shared_from_this requires the object to be owned by a std::shared_ptr.
    stServiceConnection scope(shared_from_this());
    if (!scope.isOpen())
        return DI_NO_CONNECTION;
    const KextCommandResult r = direction == Direction::In
        ? kextDataIn(connectStatus, transport, cdb, buffer, length, operationCode)
        : kextDataOut(connectStatus, transport, cdb, buffer, length, operationCode);
    // The byte count is written unless the user-client call itself failed, and the status is
    // returned in every case.
    if (transferred != nullptr && r.failure != KextCommandResult::CallFailed)
        *transferred = r.transferred;
    return r.status;
}

int DeviceInterfaceMacBase::sendMediaOnline(bool online)
{
    stServiceConnection scope(shared_from_this());
    if (!scope.isOpen())
        return DI_NO_CONNECTION;
    MediaLineChangeInputStruct request { online ? 1u : 0u };
    MediaLineChangeOutputStruct reply {};
    // A failed call becomes DI_NO_CONNECTION; otherwise the reply's status is passed up unchanged.
    if (callUserClient(
            scope.getDeviceConnection(), kSelectorMediaOnOffLine, &request, sizeof request, &reply, sizeof reply)
        != 0)
        return DI_NO_CONNECTION;
    return static_cast<int>(reply.status);
}

int DeviceInterfaceMacBase::mediaOnline(bool online)
{
    if (!online)
        return sendMediaOnline(false);
    // Listening starts before the medium is reported, so its appearance cannot be missed.
    WaitForDisk waiter(nullptr, name);
    return sendMediaOnline(true);
}

int DeviceInterfaceMacBase::getKextVersion(unsigned int& major, unsigned int& minor, unsigned int& patch)
{
    stServiceConnection scope(shared_from_this());
    if (!scope.isOpen())
        return DI_NO_CONNECTION;
    VersionInputStruct request { 0 };
    VersionOutputStruct reply {};
    if (callUserClient(scope.getDeviceConnection(), kSelectorGetVersion, &request, sizeof request, &reply, sizeof reply)
        != 0)
        return DI_NO_CONNECTION;
    major = reply.major;
    minor = reply.minor;
    patch = reply.patch;
    return DI_SUCCESS;
}

void DeviceInterfaceMacBase::EnumerateDevices(std::vector<std::string>& names)
{
    for (const char* nubClass : _PARENT_SERVICE_NAMES)
        enumerateDriverDisks(nubClass, names);
}

void DeviceInterfaceMacBase::ListDrives(std::vector<std::string>& names)
{
    // Unlike EnumerateDevices, which only appends, the list is emptied first.
    names.clear();
    EnumerateDevices(names);
}
