/*
 * Runs one NVMe admin command through a bridge's tunnel as three sendCmd exchanges on the wrapped
 * interface. sendCommandBlock writes the 512-byte command block, readCommand or writeCommand moves
 * the data, and readStatus checks the 512-byte status block. The steps must run in that order, and
 * any failure ends the sequence. The result is the device status, or DI_NO_SERVICE for a malformed
 * reply.
 */
#include "jmPtIO.h"

#include "QzLogger.h"

#include <cstring>

namespace {

constexpr unsigned char kSendCommand = 0x80;
constexpr unsigned char kDataIn = 0x82;
constexpr unsigned char kDataOut = 0x83;
constexpr unsigned char kReadStatus = 0x8F;
constexpr unsigned char kPassThroughIn = 0x45;
constexpr unsigned char kPassThroughOut = 0x47;
constexpr int kBlockSize = 512;
constexpr int kLogLevel = 2;

// The 12-byte tunnel block: A1, the step, and the transfer length as 24 bits, most significant first.
void tunnelBlock(unsigned char (&cdb)[12], unsigned char step, unsigned int length)
{
    std::memset(cdb, 0, sizeof cdb);
    cdb[0] = 0xA1;
    cdb[1] = step;
    // Example: a length of 512 (0x000200) sets bytes 3 to 5 to 0x00, 0x02, 0x00. Byte 2 and bytes
    // 6 to 11 stay zero from the memset.
    cdb[3] = static_cast<unsigned char>(length >> 16);
    cdb[4] = static_cast<unsigned char>(length >> 8);
    cdb[5] = static_cast<unsigned char>(length);
}

void putLittleEndian(unsigned char* at, unsigned int value)
{
    // The least significant byte comes first, so 0x01000100 is stored as 00 01 00 01.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

jmPtIO::jmPtIO(std::shared_ptr<DeviceInterface> d)
    : device(std::move(d))
{
}

int jmPtIO::sendCommandBlock(unsigned char opcode, unsigned int dword10, unsigned int dword11)
{
    // The block stays zero except for the fields set below: "NVME" at offset 0, then the opcode at
    // 8, dword 10 at 48 and dword 11 at 52, each as a little-endian 32-bit value.
    unsigned char command[kBlockSize] = {};
    std::memcpy(command, "NVME", 4);
    putLittleEndian(command + 8, opcode);
    putLittleEndian(command + 48, dword10);
    putLittleEndian(command + 52, dword11);
    unsigned char cdb[12];
    tunnelBlock(cdb, kSendCommand, kBlockSize);
    unsigned long sent = 0;
    const int status = device->sendCmd(kPassThroughOut, cdb, command, kBlockSize, &sent);
    if (status != DI_SUCCESS)
        QzLogger::Qz_log(kLogLevel, "Step1 : Send failed\n");
    return status;
}

int jmPtIO::readStatus()
{
    unsigned char block[kBlockSize] = {};
    unsigned char cdb[12];
    tunnelBlock(cdb, kReadStatus, kBlockSize);
    unsigned long received = 0;
    const int status = device->sendCmd(kPassThroughIn, cdb, block, kBlockSize, &received);
    if (status != DI_SUCCESS) {
        QzLogger::Qz_log(kLogLevel, "Step3 : Recv failed\n");
        return status;
    }
    // The status block must arrive whole. A short or long reply is treated as a malformed tunnel
    // reply, not as a device error.
    if (received != kBlockSize) {
        QzLogger::Qz_log(kLogLevel, "Status size value too big/too small (%d)\n", static_cast<int>(received));
        return DI_NO_SERVICE;
    }
    if (std::memcmp(block, "NVME", 4) != 0) {
        QzLogger::Qz_log(kLogLevel, "Status: Wrong header\n");
        return DI_NO_SERVICE;
    }
    // The status is the two bytes at offsets 22 and 23, high byte first. For example, 0x01 and
    // 0x02 read as 0x0102, which fails; only zero passes.
    const unsigned int nvmeStatus = (static_cast<unsigned int>(block[22]) << 8) | block[23];
    if (nvmeStatus != 0) {
        QzLogger::Qz_log(kLogLevel, "Status: error 0x%x\n", nvmeStatus);
        return DI_NO_SERVICE;
    }
    return DI_SUCCESS;
}

int jmPtIO::readCommand(unsigned char opcode, unsigned int dword10, unsigned int dword11, unsigned char* buffer,
    int length, int* transferred)
{
    // Clearing first leaves zeros in any part the data phase does not fill.
    if (buffer != nullptr && length > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(length));
    int status = sendCommandBlock(opcode, dword10, dword11);
    if (status != DI_SUCCESS)
        return status;
    unsigned char cdb[12];
    tunnelBlock(cdb, kDataIn, static_cast<unsigned int>(length));
    unsigned long received = 0;
    status = device->sendCmd(kPassThroughIn, cdb, buffer, static_cast<unsigned int>(length), &received);
    if (status != DI_SUCCESS) {
        QzLogger::Qz_log(kLogLevel, "Step2 : Recv failed\n");
        return status;
    }
    // A data phase that moved nothing fails, even though sendCmd itself succeeded.
    if (received == 0) {
        QzLogger::Qz_log(kLogLevel, "Returned value too big/too small (%d)\n", static_cast<int>(received));
        return DI_NO_SERVICE;
    }
    // The count is stored before the status phase, so it is set even when readStatus then fails.
    if (transferred != nullptr)
        *transferred = static_cast<int>(received);
    return readStatus();
}

int jmPtIO::writeCommand(unsigned char opcode, unsigned int dword10, unsigned int dword11, unsigned char* buffer,
    int length, int* transferred)
{
    int status = sendCommandBlock(opcode, dword10, dword11);
    if (status != DI_SUCCESS)
        return status;
    unsigned char cdb[12];
    tunnelBlock(cdb, kDataOut, static_cast<unsigned int>(length));
    unsigned long sent = 0;
    status = device->sendCmd(kPassThroughOut, cdb, buffer, static_cast<unsigned int>(length), &sent);
    if (status != DI_SUCCESS) {
        QzLogger::Qz_log(kLogLevel, "Step2 : Send failed\n");
        return status;
    }
    if (transferred != nullptr)
        *transferred = static_cast<int>(sent);
    return readStatus();
}
