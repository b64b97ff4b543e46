/*
 * Builds the 12-byte blocks for security send and receive and for identify, lets the owned cdbFunc
 * filler complete them, and passes them to the subclass's sendCmd. Open, Close and sendCmd come
 * from the subclass, and Init and rescanRaid drive that open and close cycle. The base also
 * answers DI_NO_SERVICE for volume operations that a subclass does not override.
 */
#include "DeviceInterface.h"

#include "QzUtilities.h"

#include <cstring>

namespace {

constexpr unsigned char kTrustedSend = 0x5E;
constexpr unsigned char kTrustedReceive = 0x5C;
constexpr unsigned char kIdentifyDevice = 0xEC;
constexpr unsigned char kVendorDataOut = 0x8A;

constexpr int kRescanRounds = 14;
constexpr int kRescanPauseMs = 1000;

// Example: 1024 bytes gives 2, while 131072 bytes gives 256, which wraps to 0 in this byte.
unsigned char blockCount(unsigned long length)
{
    // Only the low 8 bits of the 512-byte block count fit the sector-count byte.
    return static_cast<unsigned char>((length / 512) & 0xFF);
}

} // namespace

char const* DeviceInterfaceProtocol2String(DeviceInterfaceAccess access)
{
    switch (access) {
    case DeviceInterfaceAccessATAPassThrough:
        return "ATA PASS THROUGH";
    case DeviceInterfaceAccessSCSI:
        return "SCSI";
    case DeviceInterfaceAccessNVME:
        return "NVME";
    case DeviceInterfaceAccessSCSIVendorOnly:
        return "SCSI VENDOR ONLY";
    default:
        return "????";
    }
}

// A null name becomes an empty string, and a null filler is replaced by a freshly allocated
// default. Either way this object owns the filler and the destructor deletes it.
DeviceInterface::DeviceInterface(char const* n, DeviceCdbFunc* filler)
    : name(n != nullptr ? n : "")
    , cdbFunc(filler != nullptr ? filler : new DeviceCdbFuncDefault)
{
}

DeviceInterface::~DeviceInterface()
{
    delete cdbFunc;
}

// A probe only: a successful open is closed again at once, and a failed one needs no close.
int DeviceInterface::Init()
{
    const int status = Open();
    if (status == DI_SUCCESS)
        Close();
    return status;
}

DeviceInterfaceAccess DeviceInterface::getAccess()
{
    return DeviceInterfaceAccessNone;
}

int DeviceInterface::IssueIFSend(unsigned char protocol, unsigned short comId, void* buffer, unsigned long length)
{
    unsigned char cdb[12] = {};
    cdb[1] = 0x0A;
    cdb[2] = 0x06;
    cdb[4] = blockCount(length);
    cdb[9] = kTrustedSend;
    // The filler runs last, so it can overwrite any byte set above, including the opcode in
    // cdb[0].
    cdbFunc->fillInCdb(cdb, protocol, comId);
    unsigned long transferred = 0;
    // The byte count is reported but not kept, since a send returns only its status.
    return sendCmd(kTrustedSend, cdb, buffer, static_cast<unsigned int>(length), &transferred);
}

int DeviceInterface::IssueIFRecv(
    unsigned char protocol, unsigned short comId, void* buffer, unsigned long length, unsigned long* transferred)
{
    unsigned char cdb[12] = {};
    cdb[1] = 0x08;
    cdb[2] = 0x0E;
    cdb[4] = blockCount(length);
    cdb[9] = kTrustedReceive;
    cdbFunc->fillInCdb(cdb, protocol, comId);
    return sendCmd(kTrustedReceive, cdb, buffer, static_cast<unsigned int>(length), transferred);
}

int DeviceInterface::IssueATAIdentify(
    unsigned char protocol, unsigned short comId, void* buffer, unsigned long length, unsigned long* transferred)
{
    unsigned char cdb[12] = {};
    cdb[1] = 0x08;
    cdb[2] = 0x0E;
    // The sector count is always 1, whatever length the buffer has.
    cdb[4] = 1;
    cdb[9] = kIdentifyDevice;
    cdbFunc->fillInCdb(cdb, protocol, comId);
    return sendCmd(kIdentifyDevice, cdb, buffer, static_cast<unsigned int>(length), transferred);
}

int DeviceInterface::IssueDiscovery0(void* buffer)
{
    unsigned long transferred = 0;
    // Protocol 1, ComId 1, 512 bytes.
    return IssueIFRecv(1, 1, buffer, 512, &transferred);
}

int DeviceInterface::rescanRaid()
{
    // Bytes 3, 5, 6 and 7 spell "Raid".
    static const unsigned char cdb[12] = { 0xA1, 0x06, 0x08, 'R', 0x00, 'a', 'i', 'd', 0x00, 0x00, 0x00, 0x08 };
    unsigned char data[4] = {};
    unsigned long transferred = 0;
    // This block goes straight to sendCmd and never passes through the cdbFunc filler.
    const int status = sendCmd(kVendorDataOut, cdb, data, sizeof data, &transferred);
    Close();
    // The disk goes away and comes back after a rescan: wait until it answers again.
    unsigned char probe[512];
    // Up to 14 rounds with 1000 ms pauses. A round succeeds only when Open works and a 512-byte
    // receive answers, and a failed receive closes again so that IsOpen stays false.
    for (int round = 0; round < kRescanRounds; ++round) {
        if (Open() != DI_SUCCESS) {
            Qz_delay(kRescanPauseMs);
        } else {
            std::memset(probe, 0, sizeof probe);
            unsigned long received = 0;
            if (IssueIFRecv(0, 0, probe, sizeof probe, &received) != DI_SUCCESS) {
                Close();
                Qz_delay(kRescanPauseMs);
            }
        }
        if (IsOpen())
            return status;
    }
    // The disk did not come back within the rounds, so the vendor command's own status is lost.
    return DI_NO_SERVICE;
}

std::string DeviceInterface::DeviceName()
{
    return name;
}

int DeviceInterface::GetPrimaryVolumeFormatAndName(std::string*, std::string*)
{
    return DI_NO_SERVICE;
}

int DeviceInterface::Format(char const*, char const*)
{
    return DI_NO_SERVICE;
}
