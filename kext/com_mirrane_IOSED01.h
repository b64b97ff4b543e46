/*
 * Declares the disk driver and the two small types its commands use. One is a 32-byte sense buffer
 * for the register read-back; the other is a holder that borrows a pooled task for one command and
 * returns it when it goes out of scope. The driver's members are lifecycle overrides, command
 * builders and senders (most of them sent through IssueCommand) and registry publishers run during
 * start. The rest are pass-through entry points for the user client, which answer with QzError
 * status numbers.
 */
#pragma once

#include <kernel/ScsiDiskDriver.h>
#include <UserClientRecords.h>

#include <cstdint>

namespace kernel {
class MemoryDescriptor;
class Task;
} // namespace kernel

class com_mirrane_IOSED01;

// Sense buffer of the ATA register read-back: an 8-byte descriptor-format header followed by the
// 14-byte ATA return descriptor that the bridge delivers.
struct SuperSenseData {
    // The read-back writes bytes 0 to 21 and leaves bytes 22 to 31 as they were.
    unsigned char bytes[32];
};

// Holds one task of the driver's pool for the lifetime of a command and gives it back.
struct stSCSITaskIdentifier {
    explicit stSCSITaskIdentifier(com_mirrane_IOSED01* owner);
    virtual ~stSCSITaskIdentifier();
    // Not copyable, so a borrowed task is returned exactly once.
    stSCSITaskIdentifier(const stSCSITaskIdentifier&) = delete;
    stSCSITaskIdentifier& operator=(const stSCSITaskIdentifier&) = delete;

    // The driver the task came from; the holder uses it only to hand the task back.
    com_mirrane_IOSED01* driver;
    // Null when the owner had no task to give; check before use.
    kernel::ScsiTask* task;
};

// Writes nothing: command blocks and sense data are dumped only in diagnostic builds.
void logHexLines(const void* buffer, unsigned long long length, int bytesPerLine, const char* separator);

// The disk driver: an ordinary block disk that also publishes the drive's identity and runs the
// application's pass-through commands for its user client.
class com_mirrane_IOSED01 : public kernel::ScsiDiskDriver {
    KERNEL_DECLARE_CLASS(com_mirrane_IOSED01)
public:
    // Consulted only after a command meets the not-ready, initializing-command-required sense.
    // NoRetry gives up there. The others start the unit, resend, and stop it under device control
    // as each name says.
    enum StartStopOption {
        StopOnRetryFailure = 0,
        StopOnRetrySuccess = 1,
        StopAlways = 2,
        NoRetry = 3,
    };

    ~com_mirrane_IOSED01() override;
    bool init(kernel::Dictionary* properties = nullptr) override;
    void registerService(unsigned int options = 0) override;
    bool start(kernel::Service* provider) override;
    void stop(kernel::Service* provider) override;
    kernel::Return message(unsigned int type, kernel::Service* provider, void* argument = nullptr) override;

    bool IssueCommand(kernel::ScsiTask* task, StartStopOption option, kernel::ScsiSenseData* sense);
    bool IssueInquiryRequest(void* buffer, unsigned long long length);
    bool IssueVPDPageRequest(unsigned char page, void* buffer, unsigned long long length);
    bool IssueStartCommand(StartStopOption option, kernel::ScsiSenseData* sense);
    bool IssueStopUnderDeviceControlCommand(kernel::ScsiSenseData* sense);
    bool IssueStartOptionCommand();
    bool SetStartCommand(kernel::ScsiTask* task);
    bool SetStopUnderDeviceControlCommand(kernel::ScsiTask* task);
    bool IssueTestUnitReady(StartStopOption option, kernel::ScsiSenseData* sense);
    // sense must point to a writable buffer; null makes the call return false.
    bool FakeRegsInSenseData(SuperSenseData* sense);
    bool IOCommandOK();
    kernel::Return ReportOnOffLineChange(bool online);

    bool InsertDriverVersionNumberIntoRegistry();
    bool InsertProductRevisionIntoRegistry();
    bool InsertSerialNumberIntoRegistry();
    bool InsertModelNameIntoRegistry();
    bool InsertModelIDIntoRegistry();
    void GetVendorAndModelIDInfo(kernel::Service* start, std::uint32_t& model, std::uint32_t& vendor);

    // Pass-through: the status numbers of QzError.
    std::uint32_t IssueIFSend_x(
        IFSendInputStruct* request, IFSendOutputStruct* reply, kernel::Task* client, kernel::MemoryDescriptor* buffer);
    std::uint32_t IssueIFRecv_x(
        IFRecvInputStruct* request, IFRecvOutputStruct* reply, kernel::Task* client, kernel::MemoryDescriptor* buffer);
    std::uint32_t IssueIFSend_x_ATA(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, kernel::Task* client);
    std::uint32_t IssueIFSend_x_SCSI_PT(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, kernel::Task* client);
    std::uint32_t IssueIFSend_x_SCSI(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, kernel::Task* client);
    std::uint32_t IssueIFSend_x_SCSI_VENDOR(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, kernel::Task* client);
    std::uint32_t IssueIFRecv_x_ATA(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, unsigned int* transferred, kernel::Task* client);
    std::uint32_t IssueIFRecv_x_SCSI_PT(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, unsigned int* transferred, kernel::Task* client);
    std::uint32_t IssueIFRecv_x_SCSI(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, unsigned int* transferred, kernel::Task* client);
    std::uint32_t IssueIFRecv_x_SCSI_VENDOR(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, unsigned int* transferred, kernel::Task* client);
    std::uint32_t Issue_Emulated_IDENTIFY_x_SCSI(int number, unsigned char* cdb, kernel::MemoryDescriptor* buffer,
        unsigned long long size, unsigned int* transferred, kernel::Task* client);
    // Both finishers expect the holder's task to carry its command block already. They add the
    // data buffer, direction, length and timeout, then send.
    std::uint32_t FinishSCSI_OUT(
        stSCSITaskIdentifier& holder, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task* client);
    std::uint32_t FinishSCSI_IN(stSCSITaskIdentifier& holder, kernel::MemoryDescriptor* buffer, unsigned long long size,
        unsigned int* transferred, kernel::Task* client);
    // Page 0 asks for standard INQUIRY data; any other value asks for that VPD page.
    std::uint32_t Inquiry(int page, kernel::MemoryDescriptor* buffer, int length, kernel::Task* client);

private:
    // Runs one command built by `build` on a pooled task; false when it could not be built or failed.
    template <class Build> bool issueBuilt(StartStopOption option, kernel::ScsiSenseData* sense, Build build);
    bool issueInquiry(unsigned char evpd, unsigned char page, void* buffer, unsigned long long length);
    std::uint32_t issueSendBlock(
        unsigned char* cdb, kernel::MemoryDescriptor* buffer, unsigned long long size, kernel::Task* client);
    std::uint32_t issueRecvBlock(unsigned char* cdb, kernel::MemoryDescriptor* buffer, unsigned long long size,
        unsigned int* transferred, kernel::Task* client, const char* failureLine);

    // Drive identity, zero when unknown. GetVendorAndModelIDInfo sets it,
    // InsertModelNameIntoRegistry may replace it, and InsertModelIDIntoRegistry publishes it.
    std::uint32_t modelIdentifier = 0;
    std::uint32_t vendorIdentifier = 0;
};
