/*
 * Adapts a wrapped SCSI device interface to a bridge that tunnels NVMe commands. Security send,
 * security receive and ATA identify are rebuilt as NVMe commands and run through a fresh jmPtIO on
 * the wrapped interface. Every other method forwards to the wrapped interface unchanged. Each
 * tunnel call is one complete jmPtIO sequence, so no state is kept between calls.
 */
#include "jmptDeviceInterface.h"

#include "jmPtIO.h"
#include "Qz_NVME.h"
#include "QzLogger.h"

#include <vector>

namespace {

constexpr unsigned char kNvmeIdentify = 0x06;
constexpr unsigned char kNvmeSecuritySend = 0x81;
constexpr unsigned char kNvmeSecurityReceive = 0x82;
constexpr unsigned int kIdentifyController = 1;
constexpr int kIdentifySize = 4096;
constexpr int kTunnelAccess = 4;
constexpr int kLogLevel = 2;

// Command dword 10 of the security commands: protocol in bits 31 to 24, ComID in bits 23 to 8.
unsigned int securityDword10(unsigned char protocol, unsigned short comId)
{
    // Example: protocol 1 and ComID 1 give 0x01000000 | 0x00000100 = 0x01000100, with bits 7 to 0
    // left zero.
    return (static_cast<unsigned int>(protocol) << 24) | (static_cast<unsigned int>(comId) << 8);
}

} // namespace

// The base is built with fixed arguments, and all device work goes through scsi, which every
// method dereferences unchecked.
jmptDeviceInterface::jmptDeviceInterface(std::shared_ptr<DeviceInterface> wrapped)
    : DeviceInterface("dummydev", nullptr)
    , scsi(std::move(wrapped))
{
}

int jmptDeviceInterface::Init()
{
    return scsi->Init();
}

DeviceInterfaceAccess jmptDeviceInterface::getAccess()
{
    // The fixed value kTunnelAccess is reported, whatever access the wrapped interface has.
    return static_cast<DeviceInterfaceAccess>(kTunnelAccess);
}

int jmptDeviceInterface::Open()
{
    return scsi->Open();
}

void jmptDeviceInterface::Close()
{
    scsi->Close();
}

bool jmptDeviceInterface::IsOpen()
{
    return scsi->IsOpen();
}

int jmptDeviceInterface::IssueIFSend(unsigned char protocol, unsigned short comId, void* buffer, unsigned long length)
{
    jmPtIO io(scsi);
    int sent = 0;
    // The length goes both into dword 11 and in as the size of the data phase.
    const int status = io.writeCommand(kNvmeSecuritySend, securityDword10(protocol, comId),
        static_cast<unsigned int>(length), static_cast<unsigned char*>(buffer), static_cast<int>(length), &sent);
    if (status != DI_SUCCESS) {
        QzLogger::Qz_log(kLogLevel, "JMPT SECURE SEND failed\n");
        return status;
    }
    // sent is the count of the data phase. readStatus has already passed by this point, so a
    // mismatch means the bridge moved a different number of bytes than asked.
    if (static_cast<unsigned long>(sent) == length)
        return DI_SUCCESS;
    QzLogger::Qz_log(kLogLevel, "JMPT write Scsi invalid size (%d:%d)\n", sent, static_cast<int>(length));
    // A short transfer is a failed command, like every malformed tunnel reply.
    return DI_NO_SERVICE;
}

int jmptDeviceInterface::IssueIFRecv(
    unsigned char protocol, unsigned short comId, void* buffer, unsigned long length, unsigned long* transferred)
{
    jmPtIO io(scsi);
    int received = 0;
    const int status = io.readCommand(kNvmeSecurityReceive, securityDword10(protocol, comId),
        static_cast<unsigned int>(length), static_cast<unsigned char*>(buffer), static_cast<int>(length), &received);
    if (status != DI_SUCCESS) {
        QzLogger::Qz_log(kLogLevel, "JMPT SECURE RECV failed\n");
        return status;
    }
    // Only a full-length receive counts, and only then is *transferred written. A short reply
    // leaves it untouched and fails.
    if (static_cast<unsigned long>(received) == length) {
        if (transferred != nullptr)
            *transferred = static_cast<unsigned long>(received);
        return DI_SUCCESS;
    }
    QzLogger::Qz_log(kLogLevel, "JMPT Scsi invalide size (%d:%d)\n", received, static_cast<int>(length));
    return DI_NO_SERVICE;
}

int jmptDeviceInterface::IssueATAIdentify(
    unsigned char, unsigned short, void* buffer, unsigned long, unsigned long* transferred)
{
    // The Identify Controller data is read into a 4096-byte buffer of its own and then converted
    // into the caller's buffer, so the caller never sees the raw NVMe data.
    std::vector<unsigned char> identify(kIdentifySize);
    jmPtIO io(scsi);
    int received = 0;
    const int status
        = io.readCommand(kNvmeIdentify, kIdentifyController, kIdentifySize, identify.data(), kIdentifySize, &received);
    if (status != DI_SUCCESS) {
        QzLogger::Qz_log(kLogLevel, "JMPT Scsi identify failed\n");
        return status;
    }
    // The count reported is the size of the converted block, not the number of bytes received.
    if (transferred != nullptr)
        *transferred = sizeof(ATAIdentifyBlock);
    Qz_NVME::NVME_identify_to_SATA_identify(identify.data(), static_cast<ATAIdentifyBlock*>(buffer));
    return DI_SUCCESS;
}

int jmptDeviceInterface::IssueDiscovery0(void* buffer)
{
    unsigned long transferred = 0;
    // Discovery uses protocol 1, ComID 1 and 512 bytes. Receiving fewer than 512 bytes fails
    // through IssueIFRecv's length check.
    return IssueIFRecv(1, 1, buffer, 512, &transferred);
}

int jmptDeviceInterface::mediaOnline(bool online)
{
    // From here on, each method forwards straight to the wrapped interface.
    return scsi->mediaOnline(online);
}

int jmptDeviceInterface::rescanRaid()
{
    return scsi->rescanRaid();
}

std::string jmptDeviceInterface::DeviceName()
{
    return scsi->DeviceName();
}

int jmptDeviceInterface::WaitBlockStorageDeviceAvailable(int timeoutMs)
{
    return scsi->WaitBlockStorageDeviceAvailable(timeoutMs);
}

int jmptDeviceInterface::WaitPrimaryVolumeAvailable(int timeoutMs)
{
    return scsi->WaitPrimaryVolumeAvailable(timeoutMs);
}

int jmptDeviceInterface::GetPrimaryVolumePath(std::string* path)
{
    return scsi->GetPrimaryVolumePath(path);
}

int jmptDeviceInterface::GetPrimaryVolumeFormatAndName(std::string* format, std::string* volumeName)
{
    return scsi->GetPrimaryVolumeFormatAndName(format, volumeName);
}

int jmptDeviceInterface::Unmount()
{
    return scsi->Unmount();
}

int jmptDeviceInterface::EnsurePrivilegesForFormat()
{
    return scsi->EnsurePrivilegesForFormat();
}

int jmptDeviceInterface::Format(char const* fileSystem, char const* volumeName)
{
    return scsi->Format(fileSystem, volumeName);
}

int jmptDeviceInterface::FormatDefault()
{
    return scsi->FormatDefault();
}

int jmptDeviceInterface::sendCmd(unsigned char operationCode, unsigned char const* cdb, void* buffer,
    unsigned int length, unsigned long* transferred)
{
    return scsi->sendCmd(operationCode, cdb, buffer, length, transferred);
}
