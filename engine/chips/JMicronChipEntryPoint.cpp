/*
 * Drives the JMicron bridge chip over SCSI pass-through. send wraps each command in the drive's
 * session lock, and the helpers build 12-byte command blocks with 24-bit big-endian offsets and
 * lengths. Construction reads the chip's version bytes once into m_info. An update checks the
 * image against the chip's reported firmware size and saves the chip's NVRAM. It then writes the
 * firmware in 1024-byte pieces, writes the saved NVRAM back, and reads everything again to
 * compare. A failed step returns false and records its reason in m_error.
 */
#include "JMicronChipEntryPoint.h"

#include "Logging.h"
#include "SCSICmdLock.h"
#include "WideText.h"

#include <algorithm>
#include <cstdio>

namespace Talvo {

namespace {

using Private = JMicronChipEntryPointPrivate;

constexpr std::size_t kCommandBlockSize = 12;
constexpr unsigned kChipInfoSize = 16;
constexpr unsigned kPieceSize = 1024;
// The first bytes the read-back checks: the chip rewrites the four after them.
constexpr std::size_t kCheckedHeaderSize = 1020;

// Copies the leading bytes and zero-fills the rest up to 12, so each call lists only its non-zero
// prefix.
std::vector<std::uint8_t> commandBlock(std::initializer_list<std::uint8_t> leading)
{
    std::vector<std::uint8_t> cdb(kCommandBlockSize, 0);
    std::copy(leading.begin(), leading.end(), cdb.begin());
    return cdb;
}

// Most significant byte first: 0x012345 is stored as 01, 23, 45 at at, at+1 and at+2.
void put24(std::vector<std::uint8_t>& cdb, std::size_t at, unsigned value)
{
    cdb[at] = static_cast<std::uint8_t>(value >> 16);
    cdb[at + 1] = static_cast<std::uint8_t>(value >> 8);
    cdb[at + 2] = static_cast<std::uint8_t>(value);
}

constexpr const char* kLogName = "AbstractJMicronChipEntryPointPrivate";

void logError(const char* operation, const char* what)
{
    Logging::error() << "*** Error - " << kLogName << "::" << operation << " - " << what;
}

} // namespace

// m_passthrough is built from m_drive, which is declared earlier in the class and so is already
// set. Reordering those members would hand it an empty pointer.
Private::JMicronChipEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<AbstractDriveEntryPoint> drive)
    : m_subGroup(subGroup)
    , m_drive(std::move(drive))
    , m_passthrough(m_drive)
{
    m_info = claimChipInfo();
    m_error = ChipUpdateErrorType::NoError;
}

bool Private::getConnectedDriveAccessError() const
{
    return !m_drive || !m_drive->validateEntryPoint();
}

std::unique_ptr<SCSICmdLock> Private::sessionLock(const char* operation) const
{
    if (getConnectedDriveAccessError()) {
        logError(operation, "connectedDrive access error");
        return nullptr;
    }
    auto lock = SCSICmdLock::getSessionLock(m_drive, maxSessionLockTimeout());
    if (!lock)
        Logging::error() << " Invalid get session lock for transmit command.";
    return lock;
}

bool Private::send(const char* operation, SCSICommandType type, std::uint64_t length,
    const std::vector<std::uint8_t>& cdb, std::uint8_t* data) const
{
    const auto lock = sessionLock(operation);
    return lock && m_passthrough.sendCommand(type, length, cdb, data);
}

Private::JMicronChipInfo Private::claimChipInfo() const
{
    std::vector<std::uint8_t> answer(kChipInfoSize, 0);
    JMicronChipInfo info;
    // If the answer fails to send or does not echo F4 E7 in its first two bytes, every field keeps
    // its default: internalCode false and a version of 00.0.0.0.
    if (!send("claimChipInfo", SCSICommandTypeDataIn, kChipInfoSize, commandBlock({ 0xE0, 0xF4, 0xE7 }), answer.data())
        || answer[0] != 0xF4 || answer[1] != 0xE7)
        return info;
    info.internalCode = answer[6] == 0x00;
    info.v0 = answer[12];
    info.v1 = answer[13];
    info.v2 = answer[14];
    info.v3 = answer[15];
    return info;
}

std::vector<std::uint8_t> Private::getNVRam() const
{
    std::vector<std::uint8_t> nvram(m_nvramSize, 0);
    const auto cdb = commandBlock({ 0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0xFA });
    if (!send("getNVRam", SCSICommandTypeDataIn, m_nvramSize, cdb, nvram.data()))
        return {};
    return nvram;
}

bool Private::writeNVRam(const std::vector<std::uint8_t>& bytes) const
{
    // The lock is taken here and the pass-through is called directly, instead of through send,
    // which takes a lock of its own.
    const auto lock = sessionLock("writeNVRam");
    if (!lock)
        return false;
    if (bytes.size() != m_nvramSize) {
        Logging::error() << " Invalid NVRam size.";
        return false;
    }
    auto cdb = commandBlock({ 0xDF, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0xFB });
    put24(cdb, 2, static_cast<unsigned>(bytes.size()));
    // The pass-through takes a writable buffer whatever the direction.
    std::vector<std::uint8_t> data(bytes);
    return m_passthrough.sendCommand(SCSICommandTypeDataOut, data.size(), cdb, data.data());
}

unsigned Private::getFWSize() const
{
    std::uint8_t answer[4] = {};
    if (!send("getFWSize", SCSICommandTypeDataIn, sizeof answer, commandBlock({ 0x3C, 0x03, 0, 0, 0, 0, 0, 0, 0x04 }),
            answer))
        return 0;
    // Byte 0 is ignored and bytes 1 to 3 form the size, so 00 01 F0 00 gives 0x01F000, which is
    // 126976 bytes. A failed read gives 0.
    return (static_cast<unsigned>(answer[1]) << 16) | (static_cast<unsigned>(answer[2]) << 8) | answer[3];
}

bool Private::getFWChunk(unsigned offset, std::uint8_t bufferId, std::uint8_t* buffer, unsigned length) const
{
    auto cdb = commandBlock({ 0x3C, 0x01, bufferId });
    put24(cdb, 3, offset);
    put24(cdb, 6, length);
    return send("getFWChunk", SCSICommandTypeDataIn, length, cdb, buffer);
}

bool Private::writeFWChunk(unsigned offset, const std::uint8_t* bytes, unsigned length) const
{
    auto cdb = commandBlock({ 0x3B, 0x0E, 0x00 });
    put24(cdb, 3, offset);
    put24(cdb, 6, length);
    // The pass-through takes a writable buffer whatever the direction.
    std::vector<std::uint8_t> data(bytes, bytes + length);
    return send("writeFWChunk", SCSICommandTypeDataOut, length, cdb, data.data());
}

std::vector<std::uint8_t> Private::getFW(std::uint8_t bufferId) const
{
    const unsigned size = getFWSize();
    if (size == 0)
        return {};
    std::vector<std::uint8_t> firmware(size, 0);
    // Each piece takes the lock separately, so other commands may run between pieces. A size of
    // 2500 reads 1024, 1024 and 452 bytes; any failed piece discards the whole read.
    for (unsigned offset = 0; offset < size; offset += kPieceSize) {
        if (!getFWChunk(offset, bufferId, firmware.data() + offset, std::min(kPieceSize, size - offset)))
            return {};
    }
    return firmware;
}

bool Private::writeFW(const std::vector<std::uint8_t>& bytes, unsigned size) const
{
    // Only the first size bytes are sent, so the NVRAM part that follows in a with-NVRAM image
    // never goes out.
    if (bytes.size() < size)
        return false;
    for (unsigned offset = 0; offset < size; offset += kPieceSize) {
        if (!writeFWChunk(offset, bytes.data() + offset, std::min(kPieceSize, size - offset)))
            return false;
    }
    return true;
}

bool Private::validateEntryPoint()
{
    return !getConnectedDriveAccessError();
}

std::string Private::getFirmwareVersion()
{
    char text[32];
    // v0 is printed in decimal with at least two digits and the rest in hexadecimal: 3, 0x1A, 0, 5
    // give 03.1A.0.5. A negative snprintf result gives an empty string.
    const int length = std::snprintf(text, sizeof text, "%02u.%X.%X.%X", static_cast<unsigned>(m_info.v0),
        static_cast<unsigned>(m_info.v1), static_cast<unsigned>(m_info.v2), static_cast<unsigned>(m_info.v3));
    return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

std::uint16_t Private::getChipVID() const
{
    if (getConnectedDriveAccessError()) {
        logError("getChipVID", "connectedDrive access error");
        return 0;
    }
    return m_drive->getVendorID();
}

std::uint16_t Private::getChipPID() const
{
    if (getConnectedDriveAccessError()) {
        logError("getChipPID", "connectedDrive access error");
        return 0;
    }
    return m_drive->getProductID();
}

nlohmann::json Private::fillSpecificJSON()
{
    nlohmann::json specific = nlohmann::json::object();
    specific["JMicronInternalCode"] = m_info.internalCode ? "TRUE" : "FALSE";
    specific["JMicronFirmware"] = getFirmwareVersion();
    return specific;
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    if (getConnectedDriveAccessError())
        return { ChipIOFeatures::None };
    return { ChipIOFeatures::Read, ChipIOFeatures::Write };
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return m_error;
}

std::string Private::getUsbBridgeSerial() const
{
    return m_drive ? narrowToBytes(m_drive->getSerialNumber()) : std::string();
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return m_subGroup;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::JMicronUSBtoNVMEbridge;
}

bool Private::fail(ChipUpdateErrorType code, const char* line)
{
    logError("update", line);
    m_error = code;
    return false;
}

bool Private::update(const nlohmann::json& json)
{
    if (!acceptsUpdate(json, hasFeature(ChipIOFeatures::Write), m_error, kLogName))
        return false;
    try {
        const unsigned size = getFWSize();
        const std::optional<std::vector<std::uint8_t>> found = updateImage(json, EmptyImage::Passed, m_error, kLogName);
        if (!found)
            return false;
        const std::vector<std::uint8_t>& image = *found;

        const bool withNvram = m_subGroup != ChipSubGroupType::JMicronChipWithoutNVRAM;
        // With NVRAM, the image is the firmware followed by 512 NVRAM bytes, so a chip reporting
        // 65536 needs an image of 66048 bytes.
        const std::size_t expected = withNvram ? std::size_t(size) + m_nvramSize : size;
        // The read-back check starts at byte 1024: a smaller firmware cannot be checked, so it is refused
        // before anything is written.
        if (size < kPieceSize || image.size() != expected)
            return fail(ChipUpdateErrorType::FirmwareInvalidOrEmpty, "invalid fw binary");
        // The image's NVRAM part is not written: the chip keeps its own.
        const std::vector<std::uint8_t> nvram = withNvram ? getNVRam() : std::vector<std::uint8_t>();

        if (!writeFW(image, size))
            return fail(ChipUpdateErrorType::WriteFirmwareFailed, "invalid write FW");
        if (withNvram && !writeNVRam(nvram))
            return fail(ChipUpdateErrorType::WriteFirmwareFailed, "invalid write NVRam");

        // The read-back is sized by the chip again: one shorter than what was written is a mismatch.
        const std::vector<std::uint8_t> written = getFW(0);
        if (written.size() < size
            || !std::equal(image.begin() + kPieceSize, image.begin() + size, written.begin() + kPieceSize))
            return fail(ChipUpdateErrorType::FirmwareCheckCopyFailed, "firmware written not equal");
        // Chips without NVRAM stop here, so their first 1024 bytes are never compared.
        if (!withNvram)
            return true;
        if (!std::equal(image.begin(), image.begin() + kCheckedHeaderSize, written.begin()))
            return fail(ChipUpdateErrorType::FirmwareCheckCopyFailed, "firmware written not equal");
        if (getNVRam() != nvram)
            return fail(ChipUpdateErrorType::FirmwareCheckCopyFailed, "nvram written not equal");
        return true;
    } catch (...) {
        return false;
    }
}

JMicronChipEntryPoint::JMicronChipEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
    : AbstractChipEntryPoint(std::make_unique<Private>(subGroup, drive))
{
}

JMicronChipEntryPoint::JMicronChipEntryPoint(std::unique_ptr<Private>&& implementation)
    : AbstractChipEntryPoint(std::move(implementation))
{
}

} // namespace Talvo
