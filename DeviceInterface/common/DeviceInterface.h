#pragma once

#include "DeviceCdbFunc.h"

#include <memory>
#include <string>

// Access protocol of a device interface.
enum DeviceInterfaceAccess : int {
    DeviceInterfaceAccessNone = 0,
    DeviceInterfaceAccessATAPassThrough = 1,
    DeviceInterfaceAccessSCSI = 2,
    DeviceInterfaceAccessNVME = 3,
    DeviceInterfaceAccessSCSIVendorOnly = 5,
};

char const* DeviceInterfaceProtocol2String(DeviceInterfaceAccess access);

// Status codes of the library (0 success). A non-zero status in a kernel-extension reply is passed up
// unchanged beside these.
enum DeviceInterfaceStatus : int {
    DI_SUCCESS = 0,
    DI_BAD_COMMAND = 1, // command code or direction the library cannot send
    DI_BAD_HASH = 16, // a data-in reply that cannot be verified against its digest
    DI_NO_SERVICE = 63, // no driver service for the device
    DI_NO_BUFFER = 130, // no data buffer given
    DI_NO_CONNECTION = 134, // no connection, or the user-client call failed
    DI_UNMOUNT_REFUSED = 144, // the unmount was dissented or did not complete in time
    DI_NOT_AUTHORIZED = 146, // administrator rights for the disk tool were not obtained
    DI_FORMAT_FAILED = 147, // the disk tool could not partition and format the disk
    DI_NOT_AVAILABLE = 148, // the disk or its volume did not appear within the wait
};

// The library's handle on one disk. Every command opens and closes its own user-client connection
// through shared_from_this(), so an interface must be owned by a std::shared_ptr.
class DeviceInterface : public std::enable_shared_from_this<DeviceInterface> {
public:
    // Builds the interface class that the name asks for and probes it once with Init; empty on
    // failure. The factory owns `cdbFunc` from the call on (null: the default filler).
    static std::shared_ptr<DeviceInterface> Create(char const* name, DeviceCdbFunc* cdbFunc);
    static std::shared_ptr<DeviceInterface> CreateInternal(char const* name, DeviceCdbFunc* cdbFunc);

    // Takes ownership of cdbFunc; null gives the default filler.
    DeviceInterface(char const* name, DeviceCdbFunc* cdbFunc);
    DeviceInterface(const DeviceInterface&) = delete;
    DeviceInterface& operator=(const DeviceInterface&) = delete;

    // Opens and closes again; the open's status.
    virtual int Init();
    virtual ~DeviceInterface();
    virtual DeviceInterfaceAccess getAccess();
    virtual int Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual int IssueIFSend(unsigned char protocol, unsigned short comId, void* buffer, unsigned long length);
    virtual int IssueIFRecv(
        unsigned char protocol, unsigned short comId, void* buffer, unsigned long length, unsigned long* transferred);
    virtual int IssueATAIdentify(
        unsigned char protocol, unsigned short comId, void* buffer, unsigned long length, unsigned long* transferred);
    // Level 0 discovery; the buffer must hold 512 bytes.
    virtual int IssueDiscovery0(void* buffer);
    virtual int mediaOnline(bool online) = 0;
    virtual int rescanRaid();
    virtual std::string DeviceName();
    // Volume and format operations; timeouts in milliseconds.
    virtual int WaitBlockStorageDeviceAvailable(int timeoutMs) = 0;
    virtual int WaitPrimaryVolumeAvailable(int timeoutMs) = 0;
    virtual int GetPrimaryVolumePath(std::string* path) = 0;
    virtual int GetPrimaryVolumeFormatAndName(std::string* format, std::string* name);
    virtual int Unmount() = 0;
    virtual int EnsurePrivilegesForFormat() = 0;
    // File system and volume name, each optional.
    virtual int Format(char const* fileSystem, char const* volumeName);
    virtual int FormatDefault() = 0;
    virtual int sendCmd(unsigned char operationCode, unsigned char const* cdb, void* buffer, unsigned int length,
        unsigned long* transferred)
        = 0;

protected:
    std::string name;
    DeviceCdbFunc* cdbFunc;
};
