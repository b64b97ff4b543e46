/*
 * Simulates a USB bridge chip that answers vendor SCSI commands, forwarding its tunnel commands to
 * an optional SSD model. execute takes the lock, passes tunnel commands straight to the SSD, and
 * otherwise logs the command, charges USB timing, applies injected failures and dispatches through
 * run. The firmware buffer is written in consecutive pieces that m_written tracks. powerUp adopts
 * the image's version bytes only when the whole image was written. The fault setters change what
 * chip information, buffer reads and the size descriptor report, and the size change takes effect
 * only after a write.
 */
#include "JMicronBridge.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t kChipInfo = 0xE0;
constexpr std::uint8_t kReadBuffer = 0x3C;
constexpr std::uint8_t kWriteBuffer = 0x3B;
constexpr std::uint8_t kNvram = 0xDF;
constexpr std::uint8_t kTunnel = 0xA1;

constexpr std::uint8_t kModeData = 0x01;
constexpr std::uint8_t kModeDescriptor = 0x03;
constexpr std::uint8_t kModeDownloadWithOffsets = 0x0E;
constexpr std::uint8_t kNvramRead = 0x10;
constexpr std::uint8_t kNvramWrite = 0x81;

constexpr std::uint8_t kHardwareError = 0x04;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kInvalidOpcode = 0x20;
constexpr std::uint8_t kInvalidField = 0x24;

// Bytes 8 to 11 of the two NVRAM blocks.
constexpr std::array<std::uint8_t, 4> kNvramReadTail { 0x01, 0x10, 0x00, 0xFA };
constexpr std::array<std::uint8_t, 4> kNvramWriteTail { 0x01, 0x10, 0x00, 0xFB };

// Reads three big-endian bytes starting at `at`. Example: 00 04 00 gives 1024.
std::size_t be24(const std::vector<std::uint8_t>& cdb, std::size_t at)
{
    return (static_cast<std::size_t>(cdb[at]) << 16) | (static_cast<std::size_t>(cdb[at + 1]) << 8) | cdb[at + 2];
}

ScsiReply refused(std::uint8_t asc)
{
    return ScsiReply::checkCondition(kIllegalRequest, asc, 0x00);
}

// Compares cdb bytes 8 to 11. It relies on execute having refused any cdb shorter than 12 bytes.
bool tailIs(const std::vector<std::uint8_t>& cdb, const std::array<std::uint8_t, 4>& tail)
{
    return std::equal(tail.begin(), tail.end(), cdb.begin() + 8);
}

} // namespace

// m_written starts at the full size, so the built-in image counts as complete and an untouched
// bridge keeps its version across powerUp.
JMicronBridge::JMicronBridge(const Chip& chip, std::shared_ptr<NvmeTunnelBridge> ssd)
    : m_chip(chip)
    , m_ssd(std::move(ssd))
    , m_firmware(makeFirmwareImage(chip.firmwareSize, chip.version))
    , m_written(chip.firmwareSize)
    , m_running(chip.version)
{
    for (std::size_t i = 0; i < kNvramSize; ++i)
        m_nvram[i] = static_cast<std::uint8_t>(0xA0 ^ i);
}

// The fill depends only on the index. The version bytes are written only if they fit, so for
// example a 16-byte image carries no version.
std::vector<std::uint8_t> JMicronBridge::makeFirmwareImage(std::size_t size, const Version& version)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 3);
    if (size >= kImageVersionOffset + version.size())
        std::copy(version.begin(), version.end(), image.begin() + kImageVersionOffset);
    return image;
}

ScsiDisk::Identity JMicronBridge::diskIdentity() const
{
    ScsiDisk::Identity identity;
    identity.product = m_ssd ? "USB to NVMe" : "USB Bridge";
    return identity;
}

ScsiReply JMicronBridge::execute(const ScsiCommand& command)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto& cdb = command.cdb;
    // The tunnel belongs to the SSD behind the bridge; it keeps its own log and charges its own link.
    if (cdb.size() >= 12 && cdb[0] == kTunnel && m_ssd) {
        lock.unlock();
        return m_ssd->execute(command);
    }
    m_log.push_back(command);
    // Reads are charged by the length the host requested, and writes by the bytes actually sent.
    m_usbTiming.charge(command.direction == kernel::ScsiDirection::FromTargetToInitiator
            ? static_cast<std::size_t>(command.requested)
            : command.dataOut.size());
    // A short command is still logged and charged before it is refused.
    if (cdb.size() < 12)
        return refused(kInvalidOpcode);
    if (takeFailure(cdb))
        return ScsiReply::checkCondition(kHardwareError, 0x00, 0x00);
    return run(command);
}

ScsiReply JMicronBridge::run(const ScsiCommand& command)
{
    const auto& cdb = command.cdb;
    switch (cdb[0]) {
    case kChipInfo:
        if (cdb[1] == 0xF4 && cdb[2] == 0xE7)
            return chipInformation();
        break;
    case kReadBuffer:
        return readBuffer(command);
    case kWriteBuffer:
        return writeBuffer(command);
    case kNvram:
        if (m_chip.nvram)
            return nvramCommand(command);
        break;
    default:
        break;
    }
    return refused(kInvalidOpcode);
}

ScsiReply JMicronBridge::chipInformation() const
{
    std::vector<std::uint8_t> answer(16, 0);
    answer[0] = 0xF4;
    answer[1] = m_badSignature ? 0xE6 : 0xE7;
    answer[6] = m_chip.internalCode ? 0x00 : 0x01;
    // Bytes 12 to 15 come from the running version, not from the buffer, so a newly written image
    // shows up here only after powerUp.
    std::copy(m_running.begin(), m_running.end(), answer.begin() + 12);
    return ScsiReply::good(std::move(answer));
}

std::size_t JMicronBridge::reportedSize() const
{
    return m_sizeChanges ? m_sizeAfterWrite : m_chip.firmwareSize;
}

ScsiReply JMicronBridge::readBuffer(const ScsiCommand& command) const
{
    const auto& cdb = command.cdb;
    // The descriptor answer is 4 bytes: a zero byte followed by the 24-bit size. Example: 64 KiB
    // gives 00 01 00 00.
    if (cdb[1] == kModeDescriptor) {
        const std::size_t size = reportedSize();
        return ScsiReply::good({ 0x00, static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
            static_cast<std::uint8_t>(size) });
    }
    if (cdb[1] != kModeData)
        return refused(kInvalidField);
    const std::size_t offset = be24(cdb, 3);
    const std::size_t length = be24(cdb, 6);
    // The read is checked against both the reported size and the real buffer, because
    // reportSizeAfterWrite may report more bytes than the buffer holds.
    if (cdb[2] != 0 || length == 0 || length > kMaxPiece || offset + length > reportedSize()
        || offset + length > m_firmware.size())
        return refused(kInvalidField);
    std::vector<std::uint8_t> data(m_firmware.begin() + static_cast<std::ptrdiff_t>(offset),
        m_firmware.begin() + static_cast<std::ptrdiff_t>(offset + length));
    // Only the overlap of the request with the altered range is inverted, and an empty altered
    // range changes nothing. Example: offset 1024, length 1024 and altered range [1500, 1600)
    // invert reply bytes 476 to 575.
    for (std::size_t at = std::max(offset, m_alteredBegin); at < std::min(offset + length, m_alteredEnd); ++at)
        data[at - offset] = static_cast<std::uint8_t>(~data[at - offset]);
    return ScsiReply::good(std::move(data));
}

ScsiReply JMicronBridge::writeBuffer(const ScsiCommand& command)
{
    const auto& cdb = command.cdb;
    const std::size_t offset = be24(cdb, 3);
    const std::size_t length = be24(cdb, 6);
    // Pieces come one after another; offset 0 starts a new image.
    const std::size_t expected = offset == 0 ? 0 : m_written;
    if (cdb[1] != kModeDownloadWithOffsets || cdb[2] != 0 || length == 0 || length > kMaxPiece
        || command.dataOut.size() != length || offset != expected || offset + length > m_chip.firmwareSize)
        return refused(kInvalidField);
    std::copy(command.dataOut.begin(), command.dataOut.end(), m_firmware.begin() + static_cast<std::ptrdiff_t>(offset));
    // A restart at 0 shrinks m_written, so the image no longer counts as complete until every
    // piece has been rewritten.
    m_written = offset + length;
    // This latches once the size fault is armed and any write has succeeded. Only powerUp clears
    // it.
    m_sizeChanges = m_sizeChanges || m_sizeAfterWriteArmed;
    return ScsiReply::good();
}

ScsiReply JMicronBridge::nvramCommand(const ScsiCommand& command)
{
    const auto& cdb = command.cdb;
    if (cdb[1] == kNvramRead && cdb[2] == 0x00 && cdb[3] == 0x02 && tailIs(cdb, kNvramReadTail))
        return ScsiReply::good(std::vector<std::uint8_t>(m_nvram.begin(), m_nvram.end()));
    // For a write, bytes 2 to 4 must give 512 as a 24-bit length, and the data sent must be
    // exactly 512 bytes.
    if (cdb[1] == kNvramWrite && tailIs(cdb, kNvramWriteTail) && be24(cdb, 2) == kNvramSize
        && command.dataOut.size() == kNvramSize) {
        std::copy(command.dataOut.begin(), command.dataOut.end(), m_nvram.begin());
        return ScsiReply::good();
    }
    return refused(kInvalidField);
}

// Only the first matching entry with times left decides. skip is used up only by commands that
// match the entry. Example: skip 2 and times 1 let two matching commands through, fail the third,
// and let later ones pass. A negative times is never decremented, so it fails for good.
bool JMicronBridge::takeFailure(const std::vector<std::uint8_t>& cdb)
{
    for (Failure& f : m_failures) {
        if (f.opcode != cdb[0] || (f.mode >= 0 && f.mode != cdb[1]) || f.times == 0)
            continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.times > 0)
            --f.times;
        return true;
    }
    return false;
}

void JMicronBridge::powerUp()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // m_written is not reset here, so a second powerUp without new writes copies the same
        // version again.
        if (m_written == m_chip.firmwareSize && m_firmware.size() >= kImageVersionOffset + m_running.size()) {
            std::copy_n(m_firmware.begin() + kImageVersionOffset, m_running.size(), m_running.begin());
        }
        m_sizeChanges = false;
        m_sizeAfterWriteArmed = false;
    }
    // The SSD is reset outside the bridge's lock.
    if (m_ssd)
        m_ssd->reset();
}

void JMicronBridge::fail(const Failure& failure)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failures.push_back(failure);
}

void JMicronBridge::setBadSignature(bool bad)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_badSignature = bad;
}

void JMicronBridge::alterReadBack(std::size_t begin, std::size_t end)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_alteredBegin = begin;
    m_alteredEnd = end;
}

void JMicronBridge::reportSizeAfterWrite(std::size_t size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sizeAfterWrite = size;
    m_sizeAfterWriteArmed = true;
}

void JMicronBridge::setNvram(const std::array<std::uint8_t, kNvramSize>& nvram)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_nvram = nvram;
}

std::vector<std::uint8_t> JMicronBridge::firmware() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_firmware;
}

std::array<std::uint8_t, JMicronBridge::kNvramSize> JMicronBridge::nvram() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nvram;
}

std::vector<ScsiCommand> JMicronBridge::commandLog() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_log;
}

void JMicronBridge::clearLog()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_log.clear();
}

} // namespace sim
