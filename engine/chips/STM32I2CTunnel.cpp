/*
 * Carries the packet protocol and bootloader bytes across the drive bridge as vendor SCSI
 * commands. Each I2C write or read becomes one 12-byte command block holding the opcode, a
 * six-character tag, the current I2C address and the byte count. Outgoing chunks are
 * length-prefixed writes, and incoming chunks are fixed 16-byte reads. The rest reports the
 * drive's identity, the values read by claimIdentity and the last update error, with fallbacks
 * when the drive is null.
 */
#include "STM32I2CTunnel.h"

#include "SCSICmdLock.h"
#include "WideText.h"

#include <algorithm>
#include <array>

namespace Talvo {

namespace {

constexpr std::size_t kCommandBlockSize = 12;
constexpr std::uint8_t kI2CWrite = 0xD2;
constexpr std::uint8_t kI2CRead = 0xD1;
constexpr std::uint8_t kModeSwitch = 0xD0;

// The tag fills bytes 1 to 6 with no terminator, the address goes in byte 9 and the count in byte
// 10. Only the count's low byte is kept; the transfers in these files stay at or below 254 bytes.
std::vector<std::uint8_t> transferBlock(std::uint8_t opcode, const char* tag, std::uint8_t address, std::size_t count)
{
    std::vector<std::uint8_t> cdb(kCommandBlockSize, 0);
    cdb[0] = opcode;
    std::copy(tag, tag + 6, cdb.begin() + 1);
    cdb[9] = address;
    cdb[10] = static_cast<std::uint8_t>(count & 0xFF);
    return cdb;
}

} // namespace

// m_passthrough is declared before m_drive, so it is built from drive before the move empties it.
STM32I2CTunnel::STM32I2CTunnel(std::shared_ptr<AbstractDriveEntryPoint> drive, std::uint8_t address)
    : m_passthrough(drive)
    , m_drive(std::move(drive))
    , m_i2cAddress(address)
{
}

bool STM32I2CTunnel::writeI2C(std::uint8_t* data, std::size_t length)
{
    return m_passthrough.sendCommand(
        SCSICommandTypeDataOut, length, transferBlock(kI2CWrite, "SetLed", m_i2cAddress, length), data);
}

bool STM32I2CTunnel::readI2C(std::uint8_t* buffer, std::size_t length)
{
    return m_passthrough.sendCommand(
        SCSICommandTypeDataIn, length, transferBlock(kI2CRead, "GetLed", m_i2cAddress, length), buffer);
}

bool STM32I2CTunnel::sendModeSwitch(Mode mode)
{
    std::vector<std::uint8_t> cdb(kCommandBlockSize, 0);
    cdb[0] = kModeSwitch;
    // Byte 1 selects the mode: 1 for Update, 2 for Normal.
    cdb[1] = mode == Mode::Update ? 0x01 : 0x02;
    cdb[2] = 'N';
    cdb[3] = 'x';
    cdb[4] = 'p';
    // Zero length and no buffer: the command block alone carries the switch.
    return m_passthrough.sendCommand(SCSICommandTypeDataOut, 0, cdb, nullptr);
}

bool STM32I2CTunnel::sendChunk(const std::uint8_t* data, std::size_t n, ChunkType type)
{
    std::array<std::uint8_t, kMaxChunkData + 2> chunk {};
    // Longer data is cut to 62 bytes; sendPacket splits longer packets before they get here.
    n = std::min(n, kMaxChunkData);
    // The length byte counts the two header bytes, so 62 data bytes give 64.
    chunk[0] = static_cast<std::uint8_t>(n + 2);
    chunk[1] = static_cast<std::uint8_t>(type);
    std::copy_n(data, n, chunk.begin() + 2);
    return writeI2C(chunk.data(), n + 2);
}

STM32PacketChannel::Chunk STM32I2CTunnel::recvChunk()
{
    Chunk chunk;
    std::array<std::uint8_t, kReadChunkSize> read {};
    // A length byte of 1 is shorter than the chunk's own header: nothing usable arrived.
    if (!readI2C(read.data(), read.size()) || read[0] < 2)
        return chunk;
    chunk.type = static_cast<ChunkType>(read[1]);
    const std::size_t length = read[0];
    // Example: length byte 5 gives 3 data bytes from read[2..4]; length 20 gives 18 bytes, the
    // last 4 of them zero. Length 2 gives empty data, which recvPacket treats as nothing received.
    chunk.data.assign(length - 2, 0);
    // Bytes past the transferred 16 read as zero.
    const std::size_t carried = std::min(length, kReadChunkSize);
    std::copy(read.begin() + 2, read.begin() + static_cast<std::ptrdiff_t>(carried), chunk.data.begin());
    return chunk;
}

void STM32I2CTunnel::claimIdentity()
{
    m_firmwareVersion = claimFWVersion();
    // A failed device-info query keeps the hardware type at its initial 0.
    m_hardwareType = claimDeviceInfo(m_hardwareType);
}

bool STM32I2CTunnel::validateEntryPoint()
{
    return m_drive && m_drive->validateEntryPoint();
}

std::string STM32I2CTunnel::getFirmwareVersion()
{
    return m_firmwareVersion;
}

std::uint16_t STM32I2CTunnel::getChipVID() const
{
    return m_drive ? m_drive->getVendorID() : 0;
}

std::uint16_t STM32I2CTunnel::getChipPID() const
{
    return m_drive ? m_drive->getProductID() : 0;
}

nlohmann::json STM32I2CTunnel::fillSpecificJSON()
{
    // The hardware type is reported as "0x" plus two hex digits.
    return { { "SCSI_to_STM32_HardwareType", byteToHex(m_hardwareType) } };
}

std::vector<ChipIOFeatures> STM32I2CTunnel::getIOFeatures() const
{
    if (!m_drive)
        return { ChipIOFeatures::None };
    return { ChipIOFeatures::Read, ChipIOFeatures::Write };
}

ChipUpdateErrorType STM32I2CTunnel::updatingErrorCode() const
{
    return m_error;
}

std::string STM32I2CTunnel::getUsbBridgeSerial() const
{
    return m_drive ? narrowToBytes(m_drive->getSerialNumber()) : std::string();
}

STM32PacketChannel::SessionHold STM32I2CTunnel::takeSessionLock()
{
    return SCSICmdLock::getSessionLock(m_drive, std::chrono::milliseconds(maxSessionLockTimeout()));
}

} // namespace Talvo
