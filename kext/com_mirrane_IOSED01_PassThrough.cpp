// The pass-through members of the disk driver: one application command block with its data phase.
#include "com_mirrane_IOSED01.h"

#include <kernel/KernelLog.h>
#include <kernel/MemoryDescriptor.h>

#include <cstring>

namespace {

// Marks every pass-through log line after the shared SED_CORE prefix.
constexpr const char* kDriverTag = "SED_DRIVER";
// The same forty seconds as the core file, set on each pass-through task before it is sent.
constexpr std::uint32_t kCommandTimeoutMs = 40000;
// Arguments of the activityTickle call that opens each pass-through sender. The emulated IDENTIFY
// gets the call through Inquiry instead.
constexpr unsigned long kActivityDevice = 1;
constexpr unsigned long kActivePowerState = 4;

// Command codes of transport 2.
constexpr std::uint16_t kCodePassThroughOut = 0x47;
constexpr std::uint16_t kCodePassThroughIn = 0x45;
constexpr std::uint16_t kCodeSecurityOut = 0x5E;
constexpr std::uint16_t kCodeSecurityIn = 0x5C;
constexpr std::uint16_t kCodeVendorOut = 0xD1;
constexpr std::uint16_t kCodeVendorIn = 0xD0;
constexpr std::uint16_t kCodeEmulatedIdentify = 0xEC;

// The PT senders call this before borrowing a task, so a refused block never reaches the drive and
// the request ends with QzErrorSetup.
bool passThroughRule(const unsigned char* cdb)
{
    return cdb[0] == 0xA1 && (cdb[1] == 0x80 || cdb[1] == 0x82 || cdb[1] == 0x83 || cdb[1] == 0x8F);
}

// Admits only blocks whose first byte is 0xC0 or above; 0x00 to 0xBF are refused.
bool vendorRule(const unsigned char* cdb)
{
    return cdb[0] >= 0xC0;
}

// SECURITY PROTOCOL IN or OUT, protocol 1, transfer counted in 512-byte units. The application keeps
// the protocol-specific field least significant byte first in bytes 6 and 7.
void securityProtocolBlock(
    unsigned char opcode, const unsigned char* cdb, unsigned long long size, unsigned char (&block)[12])
{
    std::memset(block, 0, sizeof block);
    block[0] = opcode;
    block[1] = 0x01;
    // The two bytes are swapped into big-endian order. For example, bytes 6 and 7 of 0x01 and 0x00
    // become bytes 2 and 3 of 0x00 and 0x01, the field 0x0001.
    block[2] = cdb[7];
    block[3] = cdb[6];
    block[4] = 0x80;
    // The size is rounded up to 512-byte units: 1000 bytes give (1000 + 511) / 512 = 2, 512 gives
    // 1 and 0 gives 0. Only the low byte is written, so 256 units are sent as 0.
    const std::uint32_t units = (static_cast<std::uint32_t>(size) + 511) / 512;
    block[9] = static_cast<unsigned char>(units & 0xFF);
}

// Two bytes into one little-endian 16-bit word, the first byte in the high half.
void putWord(unsigned char* words, int index, unsigned char high, unsigned char low)
{
    // High 0x41 and low 0x42 are stored as 0x42 then 0x41, which a little-endian reader sees as
    // the word 0x4142.
    words[2 * index] = low;
    words[2 * index + 1] = high;
}

bool setBlock(kernel::ScsiTask* task, const unsigned char* cdb, std::size_t length)
{
    // Also false for a null task (none could be borrowed), so callers need no separate null check.
    return task != nullptr && task->resetForNewTask() && task->setCommandBlock(cdb, length);
}

} // namespace

// Dispatches an outbound request by transport and, for SCSI, by command code. The ATA transport
// goes straight to its sender without a code check. Unknown transports and codes return
// QzErrorSetup without borrowing a task. The reply is not written.
std::uint32_t com_mirrane_IOSED01::IssueIFSend_x(
    IFSendInputStruct* request, IFSendOutputStruct*, kernel::Task* client, kernel::MemoryDescriptor* buffer)
{
    const unsigned long long size = request->bufferSize;
    if (request->transport == kTransportATA)
        return IssueIFSend_x_ATA(1, request->cdb, buffer, size, client);
    if (request->transport != kTransportSCSI)
        return QzErrorSetup;
    switch (request->commandCode) {
    case kCodePassThroughOut:
        return IssueIFSend_x_SCSI_PT(1, request->cdb, buffer, size, client);
    case kCodeSecurityOut:
        return IssueIFSend_x_SCSI(1, request->cdb, buffer, size, client);
    case kCodeVendorOut:
        return IssueIFSend_x_SCSI_VENDOR(1, request->cdb, buffer, size, client);
    default:
        return QzErrorSetup;
    }
}

// The same dispatch for inbound requests, plus the emulated IDENTIFY code, which is answered from
// INQUIRY data instead of being forwarded.
std::uint32_t com_mirrane_IOSED01::IssueIFRecv_x(
    IFRecvInputStruct* request, IFRecvOutputStruct* reply, kernel::Task* client, kernel::MemoryDescriptor* buffer)
{
    kernelLog("SED_CORE :%s:%s: IssueIFRecv_x\n", __FUNCTION__, kDriverTag);
    // A refused request reports no data, so its reply digest covers nothing.
    reply->transferred = 0;
    const unsigned long long size = request->bufferSize;
    unsigned int* transferred = &reply->transferred;
    if (request->transport == kTransportATA)
        return IssueIFRecv_x_ATA(1, request->cdb, buffer, size, transferred, client);
    if (request->transport != kTransportSCSI)
        return QzErrorSetup;
    switch (request->commandCode) {
    case kCodePassThroughIn:
        return IssueIFRecv_x_SCSI_PT(0, request->cdb, buffer, size, transferred, client);
    case kCodeSecurityIn:
        return IssueIFRecv_x_SCSI(0, request->cdb, buffer, size, transferred, client);
    case kCodeVendorIn:
        return IssueIFRecv_x_SCSI_VENDOR(0, request->cdb, buffer, size, transferred, client);
    case kCodeEmulatedIdentify:
        return Issue_Emulated_IDENTIFY_x_SCSI(0, request->cdb, buffer, size, transferred, client);
    default:
        return QzErrorSetup;
    }
}

// Sends the application's 12-byte block unchanged, with no filter, followed by the outbound data
// phase.
std::uint32_t com_mirrane_IOSED01::IssueIFSend_x_ATA(
    int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFSend command ATA = %d, comID = xx, dataSize = %llu\n", __FUNCTION__, kDriverTag,
        number, size);
    stSCSITaskIdentifier holder(this);
    const bool set = setBlock(holder.task, cdb, 12);
    kernelLog("SED_CORE :%s:%s: logging IssueIFSend cdb datasize = %llu\n", __FUNCTION__, kDriverTag, size);
    logHexLines(cdb, 12, 16, " ");
    if (!set)
        return QzErrorSetup;
    return FinishSCSI_OUT(holder, buffer, size, client);
}

// Only blocks that pass passThroughRule are sent, and they go unchanged.
std::uint32_t com_mirrane_IOSED01::IssueIFSend_x_SCSI_PT(
    int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFSend SCSI PT  = %d, comID = xx, dataSize = %llu\n", __FUNCTION__, kDriverTag,
        number, size);
    if (!passThroughRule(cdb))
        return QzErrorSetup;
    stSCSITaskIdentifier holder(this);
    const bool set = setBlock(holder.task, cdb, 12);
    kernelLog("SED_CORE :%s:%s: logging IssueIFSend  JMPT cdb datasize = %llu\n", __FUNCTION__, kDriverTag, size);
    if (!set)
        return QzErrorSetup;
    return FinishSCSI_OUT(holder, buffer, size, client);
}

// The application's block is not sent as is. A SECURITY PROTOCOL OUT block is built from its bytes
// 6 and 7 and from the data size.
std::uint32_t com_mirrane_IOSED01::IssueIFSend_x_SCSI(
    int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFSend SCSI command = %d, comID = xx, dataSize = %llu\n", __FUNCTION__, kDriverTag,
        number, size);
    unsigned char block[12];
    securityProtocolBlock(0xB5, cdb, size, block);
    stSCSITaskIdentifier holder(this);
    const bool set = setBlock(holder.task, block, sizeof block);
    kernelLog("SED_CORE :%s:%s: logging IssueIFSend cdb datasize = %llu\n", __FUNCTION__, kDriverTag, size);
    if (!set)
        return QzErrorSetup;
    return FinishSCSI_OUT(holder, buffer, size, client);
}

// Vendor blocks go unchanged once vendorRule admits them.
std::uint32_t com_mirrane_IOSED01::IssueIFSend_x_SCSI_VENDOR(
    int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFSend SCSI VENDOR command = %d, comID = xx, dataSize = %llu\n", __FUNCTION__,
        kDriverTag, number, size);
    if (!vendorRule(cdb))
        return QzErrorSetup;
    stSCSITaskIdentifier holder(this);
    const bool set = setBlock(holder.task, cdb, 12);
    kernelLog("SED_CORE :%s:%s: logging IssueIFSend cdb datasize = %llu\n", __FUNCTION__, kDriverTag, size);
    if (!set)
        return QzErrorSetup;
    return FinishSCSI_OUT(holder, buffer, size, client);
}

// The block goes unchanged. transferred is zeroed on a failed set, since FinishSCSI_IN is never
// reached to do it.
std::uint32_t com_mirrane_IOSED01::IssueIFRecv_x_ATA(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
    unsigned long long size, unsigned int* transferred, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog(
        "SED_CORE :%s:%s: IssueIFRecv ATA command = %d, dataSize = %llu\n", __FUNCTION__, kDriverTag, number, size);
    stSCSITaskIdentifier holder(this);
    if (!setBlock(holder.task, cdb, 12)) {
        *transferred = 0;
        kernelLog("SED_CORE :%s:%s: IssueIFRecv SetCommandDescriptorBlock failed\n", __FUNCTION__, kDriverTag);
        return QzErrorSetup;
    }
    return FinishSCSI_IN(holder, buffer, size, transferred, client);
}

std::uint32_t com_mirrane_IOSED01::IssueIFRecv_x_SCSI_PT(int, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
    unsigned long long size, unsigned int* transferred, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFRecv SCSI PT   dataSize = %llu\n", __FUNCTION__, kDriverTag, size);
    if (!passThroughRule(cdb)) {
        *transferred = 0;
        return QzErrorSetup;
    }
    stSCSITaskIdentifier holder(this);
    if (!setBlock(holder.task, cdb, 12)) {
        *transferred = 0;
        kernelLog("SED_CORE :%s:%s: IssueIFRecv PT SetCommandDescriptorBlock failed\n", __FUNCTION__, kDriverTag);
        return QzErrorSetup;
    }
    return FinishSCSI_IN(holder, buffer, size, transferred, client);
}

// The inbound security block is built the same way as on the send path, with 0xA2 in place of
// 0xB5.
std::uint32_t com_mirrane_IOSED01::IssueIFRecv_x_SCSI(int, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
    unsigned long long size, unsigned int* transferred, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFRecv SCSI   dataSize = %llu\n", __FUNCTION__, kDriverTag, size);
    unsigned char block[12];
    securityProtocolBlock(0xA2, cdb, size, block);
    stSCSITaskIdentifier holder(this);
    if (!setBlock(holder.task, block, sizeof block)) {
        *transferred = 0;
        kernelLog("SED_CORE :%s:%s: IssueIFRecv SetCommandDescriptorBlock failed\n", __FUNCTION__, kDriverTag);
        return QzErrorSetup;
    }
    return FinishSCSI_IN(holder, buffer, size, transferred, client);
}

std::uint32_t com_mirrane_IOSED01::IssueIFRecv_x_SCSI_VENDOR(int, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
    unsigned long long size, unsigned int* transferred, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: IssueIFRecv SCSI VENDOR   dataSize = %llu\n", __FUNCTION__, kDriverTag, size);
    if (!vendorRule(cdb)) {
        *transferred = 0;
        return QzErrorSetup;
    }
    stSCSITaskIdentifier holder(this);
    if (!setBlock(holder.task, cdb, 12)) {
        *transferred = 0;
        kernelLog("SED_CORE :%s:%s: IssueIFRecv VENDOR SetCommandDescriptorBlock failed\n", __FUNCTION__, kDriverTag);
        return QzErrorSetup;
    }
    return FinishSCSI_IN(holder, buffer, size, transferred, client);
}

// Gives the task the caller's buffer, the outbound direction, the length and the timeout, then
// sends it through IssueCommand with StopOnRetryFailure. A not-ready drive is started and the
// command resent, and the unit is stopped under device control only when that resend fails. A
// setup failure returns QzErrorSetup; a failed command returns QzErrorDeviceFailed.
std::uint32_t com_mirrane_IOSED01::FinishSCSI_OUT(
    stSCSITaskIdentifier& holder, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task*)
{
    kernel::ScsiTask* task = holder.task;
    if (!task->setDataBuffer(buffer) || !task->setDirection(kernel::ScsiDirection::FromInitiatorToTarget)
        || !task->setRequestedTransferCount(size) || !task->setTimeout(kCommandTimeoutMs))
        return QzErrorSetup;
    kernel::ScsiSenseData sense;
    if (!IssueCommand(task, StopOnRetryFailure, &sense)) {
        kernelLog("SED_CORE :%s:%s: FINISH SCSI OUT failed\n", __FUNCTION__, kDriverTag);
        return QzErrorDeviceFailed;
    }
    return QzErrorNone;
}

// transferred is zero on every failure. Otherwise it is the realized count capped at size: a
// 512-byte request that realizes 36 bytes reports 36.
std::uint32_t com_mirrane_IOSED01::FinishSCSI_IN(stSCSITaskIdentifier& holder, kernel::MemoryDescriptor* buffer,
    unsigned long long size, unsigned int* transferred, kernel::Task*)
{
    *transferred = 0;
    kernel::ScsiTask* task = holder.task;
    if (!task->setDataBuffer(buffer) || !task->setDirection(kernel::ScsiDirection::FromTargetToInitiator)
        || !task->setRequestedTransferCount(size) || !task->setTimeout(kCommandTimeoutMs))
        return QzErrorSetup;
    kernel::ScsiSenseData sense;
    if (!IssueCommand(task, StopOnRetryFailure, &sense)) {
        kernelLog("SED_CORE :%s:%s: FINISH SCSI IN  failed\n", __FUNCTION__, kDriverTag);
        kernelLog("%s: logging IFRecv sense\n", kDriverTag);
        logHexLines(sense.bytes, sizeof sense.bytes, 16, " ");
        return QzErrorDeviceFailed;
    }
    const unsigned long long realized = task->realizedTransferCount();
    kernelLog(
        "SED_CORE :%s:%s: FINISH SCSI IN  %d bytes transfered\n", __FUNCTION__, kDriverTag, static_cast<int>(realized));
    *transferred = static_cast<unsigned int>(realized < size ? realized : size);
    return QzErrorNone;
}

// Reads into the given descriptor through FinishSCSI_IN, with EVPD set for any nonzero page. The
// received count is discarded; callers learn only the status.
std::uint32_t com_mirrane_IOSED01::Inquiry(int page, kernel::MemoryDescriptor* buffer, int length, kernel::Task* client)
{
    activityTickle(kActivityDevice, kActivePowerState);
    kernelLog("SED_CORE :%s:%s: Starting INQUIRY for page %d\n", __FUNCTION__, kDriverTag, page);
    // The allocation length is rounded up to whole 256-byte units and given by its high byte.
    const unsigned char block[6] = { 0x12, static_cast<unsigned char>(page != 0 ? 1 : 0),
        static_cast<unsigned char>(page), static_cast<unsigned char>(((length + 255) / 256) % 256), 0, 0 };
    // A length of 512 gives (512 + 255) / 256 = 2 in byte 3, with byte 4 zero, for an allocation
    // length of 0x0200. A length of 36 gives 1, asking for 256 bytes while the transfer count
    // stays 36. A block that cannot be set returns QzErrorEmulation, not QzErrorSetup.
    stSCSITaskIdentifier holder(this);
    if (!setBlock(holder.task, block, sizeof block)) {
        kernelLog("SED_CORE :%s:%s: INQUIRY FAILED \n", __FUNCTION__, kDriverTag);
        return QzErrorEmulation;
    }
    unsigned int received = 0;
    return FinishSCSI_IN(holder, buffer, static_cast<unsigned long long>(length), &received, client);
}

// Builds a 512-byte ATA IDENTIFY image in the client's buffer. Standard INQUIRY supplies the model
// words and VPD page 0x80 the serial words; every other word is zero. Any size other than 512, an
// unmappable buffer or a failed first INQUIRY returns QzErrorEmulation, with transferred left at
// zero.
std::uint32_t com_mirrane_IOSED01::Issue_Emulated_IDENTIFY_x_SCSI(int, unsigned char*, kernel::MemoryDescriptor* buffer,
    unsigned long long size, unsigned int* transferred, kernel::Task* client)
{
    constexpr int kIdentifyLength = 512;
    kernelLog("SED_CORE :%s:%s: Starting EMULATED IDENTIFY \n", __FUNCTION__, kDriverTag);
    *transferred = 0;
    if (size != kIdentifyLength) {
        kernelLog("SED_CORE :%s:%s: EMULATED Wrong size  !\n", __FUNCTION__, kDriverTag);
        return QzErrorEmulation;
    }
    kernel::MemoryMap* map = buffer != nullptr ? buffer->map() : nullptr;
    if (map == nullptr) {
        kernelLog("SED_CORE :%s:%s: EMULATED Cannot map !\n", __FUNCTION__, kDriverTag);
        return QzErrorEmulation;
    }
    auto* identify = static_cast<unsigned char*>(map->getAddress());
    // The mapping must cover all 512 bytes before anything is written to it.
    if (identify == nullptr || map->getLength() < kIdentifyLength) {
        kernelLog("SED_CORE :%s:%s: EMULATED Cannot getAddress !\n", __FUNCTION__, kDriverTag);
        map->release();
        return QzErrorEmulation;
    }
    // Both INQUIRY reads land in this kernel buffer, not the client's. The one descriptor is
    // prepared and completed once for each read.
    unsigned char local[kIdentifyLength] = {};
    kernel::MemoryDescriptor* md
        = kernel::MemoryDescriptor::withAddress(local, sizeof local, kernel::MemoryDirection::InOut);
    if (md == nullptr) {
        kernelLog("SED_CORE :%s:%s: EMULATED iomem failed !\n", __FUNCTION__, kDriverTag);
        map->release();
        return QzErrorEmulation;
    }
    if (md->prepare() != kernel::kReturnSuccess) {
        kernelLog("SED_CORE :%s:%s: EMULATED prepare failed !\n", __FUNCTION__, kDriverTag);
        md->release();
        map->release();
        return QzErrorEmulation;
    }
    // Each early exit completes and releases what it holds, with the map released last.
    if (Inquiry(0, md, kIdentifyLength, client) != QzErrorNone) {
        kernelLog("SED_CORE :%s:%s: EMULATED query failed  !\n", __FUNCTION__, kDriverTag);
        md->complete();
        md->release();
        map->release();
        return QzErrorEmulation;
    }
    md->complete();

    // Model number, words 27 to 34: PRODUCT IDENTIFICATION of the standard INQUIRY data.
    std::memset(identify, 0, kIdentifyLength);
    // PRODUCT IDENTIFICATION bytes 16 and 17 of 'A' and 'B' become word 27 with 'A' in its high
    // byte, the character order of ATA IDENTIFY text.
    for (int i = 0; i < 8; ++i)
        putWord(identify, 27 + i, local[16 + 2 * i], local[17 + 2 * i]);

    // Serial number, words 10 to 19, from page 0x80 when the drive has it. The buffer is cleared
    // first so that bytes the page did not deliver never carry INQUIRY data into the serial.
    std::memset(local, 0, sizeof local);
    // A failed serial read leaves words 10 to 19 zero, and the call still succeeds.
    if (md->prepare() == kernel::kReturnSuccess) {
        const bool ok = Inquiry(0x80, md, kIdentifyLength, client) == QzErrorNone;
        md->complete();
        if (ok) {
            // The page length in byte 3 is halved and capped at 10 words (20 bytes). 12 gives 6
            // words, 13 gives 6 and drops the odd last byte, and 30 gives 10.
            const int words = local[3] / 2 < 10 ? local[3] / 2 : 10;
            for (int i = 0; i < words; ++i)
                putWord(identify, 10 + i, local[4 + 2 * i], local[5 + 2 * i]);
        }
    }
    *transferred = kIdentifyLength;
    map->release();
    md->release();
    kernelLog("SED_CORE :%s:%s: EMULATED IDENTIFY OK\n", __FUNCTION__, kDriverTag);
    return QzErrorNone;
}
