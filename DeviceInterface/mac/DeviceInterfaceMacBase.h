#pragma once

#include "DeviceInterface.h"
#include "ServiceConnectStatus.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A device interface over the kernel extension's user client: the driver service is found by BSD
// name (or by the drive's serial number) and held while the interface is open; every command opens
// its own connection with a fresh handshake.
class DeviceInterfaceMacBase : public DeviceInterface {
public:
    // A name of exactly 5 characters (disk0 to disk9) is the BSD name; any other is the serial.
    DeviceInterfaceMacBase(char const* name, DeviceCdbFunc* cdbFunc);
    ~DeviceInterfaceMacBase() override;

    DeviceInterfaceAccess getAccess() override;
    int Open() override;
    void Close() override;
    bool IsOpen() override;
    int mediaOnline(bool online) override;
    std::string DeviceName() override;
    int WaitBlockStorageDeviceAvailable(int timeoutMs) override;
    int WaitPrimaryVolumeAvailable(int timeoutMs) override;
    int GetPrimaryVolumePath(std::string* path) override;
    int GetPrimaryVolumeFormatAndName(std::string* format, std::string* name) override;
    int Unmount() override;
    int EnsurePrivilegesForFormat() override;
    int Format(char const* fileSystem, char const* volumeName) override;
    int FormatDefault() override;
    int sendCmd(unsigned char operationCode, unsigned char const* cdb, void* buffer, unsigned int length,
        unsigned long* transferred) override;
    virtual int getKextVersion(unsigned int& major, unsigned int& minor, unsigned int& patch);

    int sendMediaOnline(bool online);
    // Completion of Unmount, from the disk arbitration callback.
    void UnmountCompleted(bool ok);

    // BSD names of all disks the kernel extension serves, each once.
    static void EnumerateDevices(std::vector<std::string>& names);
    static void ListDrives(std::vector<std::string>& names);

    std::uint32_t getTransport() const { return transport; }
    ServiceConnectStatus& getConnectStatus() { return connectStatus; }

protected:
    // For subclasses that hand their name over as the BSD name, whatever its length.
    struct NameIsBSDName { };
    DeviceInterfaceMacBase(char const* bsdName, DeviceCdbFunc* cdbFunc, NameIsBSDName);

    // Unmount waits here for its completion.
    std::condition_variable unmountCondition;
    std::mutex unmountMutex;
    bool unmountResult = false;
    bool unmountDone = false;
    std::uint32_t transport = 0;
    ServiceConnectStatus connectStatus;
    std::string serial;
};
