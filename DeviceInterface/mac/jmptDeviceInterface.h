#pragma once

#include "DeviceInterface.h"

#include <memory>

// A drive behind a USB-to-NVMe bridge: the security commands travel as NVMe Security Send and Receive
// and ATA IDENTIFY is answered from NVMe Identify Controller data, all through the bridge's tunnel on
// the wrapped SCSI interface. Everything else goes to the wrapped interface unchanged.
class jmptDeviceInterface : public DeviceInterface {
public:
    explicit jmptDeviceInterface(std::shared_ptr<DeviceInterface> scsi);
    ~jmptDeviceInterface() override = default;

    int Init() override;
    DeviceInterfaceAccess getAccess() override;
    int Open() override;
    void Close() override;
    bool IsOpen() override;
    int IssueIFSend(unsigned char protocol, unsigned short comId, void* buffer, unsigned long length) override;
    int IssueIFRecv(unsigned char protocol, unsigned short comId, void* buffer, unsigned long length,
        unsigned long* transferred) override;
    // The caller's buffer must hold 512 bytes; protocol, ComID and length are not used.
    int IssueATAIdentify(unsigned char protocol, unsigned short comId, void* buffer, unsigned long length,
        unsigned long* transferred) override;
    int IssueDiscovery0(void* buffer) override;
    int mediaOnline(bool online) override;
    int rescanRaid() override;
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

private:
    std::shared_ptr<DeviceInterface> scsi;
};
