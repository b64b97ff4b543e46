/*
 * Reads an NVMe SSD behind a JMicron bridge and updates its firmware with admin commands tunnelled
 * by JMicronPassthrough. Each command runs under the drive's session lock, taken in
 * transmitCommand. Construction gathers the model, serial, revision and firmware-slot table once
 * into m_info. If the bridge's own version is too old for the tunnel, only a fixed revision is
 * reported. An update sends the image in 32 KiB Firmware Image Download pieces, then a Firmware
 * Commit into a slot derived from the active-slot byte.
 */
#include "JMicronToNVMEChipBridgeEntryPoint.h"

#include "Clock.h"
#include "Logging.h"
#include "SCSICmdLock.h"
#include "WideText.h"

#include <algorithm>

namespace Talvo {

namespace {

using Private = JMicronToNVMEChipBridgeEntryPointPrivate;
using Info = Private::NvmeFirmwareInfo;

constexpr std::uint8_t kGetLogPage = 0x02;
constexpr std::uint8_t kIdentify = 0x06;
constexpr std::uint8_t kFirmwareCommit = 0x10;
constexpr std::uint8_t kFirmwareDownload = 0x11;

constexpr std::uint32_t kIdentifySize = 4096;
constexpr std::uint32_t kLogSize = 512;
constexpr std::uint32_t kDownloadPiece = 32768;
// Bridges up to this version carry no NVMe command.
constexpr unsigned kLastBridgeWithoutTunnel = 54211;
constexpr const char* kDefaultRevision = "KWPD.C0.01";

std::string trimTrailingSpaces(const std::uint8_t* begin, const std::uint8_t* end)
{
    while (end != begin && end[-1] == ' ')
        --end;
    return std::string(begin, end);
}

// NVMe's status word: status code type in bits 11 to 9, status code in bits 8 to 1. Type 1 codes 0Bh,
// 10h and 11h report a commit that took effect but whose image starts only after a reset.
bool commitNeedsReset(std::uint16_t status)
{
    const unsigned type = (status >> 9) & 0x7;
    const unsigned code = (status >> 1) & 0xFF;
    return type == 1 && (code == 0x0B || code == 0x10 || code == 0x11);
}

} // namespace

Private::JMicronToNVMEChipBridgeEntryPointPrivate(
    ChipSubGroupType subGroup, std::shared_ptr<AbstractDriveEntryPoint> drive)
    : m_subGroup(subGroup)
    , m_tunnel(drive)
    , m_drive(std::move(drive))
{
    m_info = claimFirmwareInfo();
    m_error = ChipUpdateErrorType::NoError;
}

std::string Private::formatRevision(const std::uint8_t* field)
{
    // The field is at most 8 bytes and ends early at a NUL. A longer text splits as four, two and
    // the rest, so KWPDC001 becomes KWPD.C0.01.
    const std::uint8_t* end = std::find(field, field + 8, 0);
    const std::string text(field, end);
    // A short revision has no parts to split into.
    if (text.size() <= 5)
        return text;
    return text.substr(0, 4) + "." + text.substr(4, 2) + "." + text.substr(6);
}

bool Private::transmitCommand(JMicronPassthrough::Direction direction, std::uint8_t opcode, std::uint32_t dword10,
    std::uint32_t dword11, std::uint32_t length, std::uint8_t* data) const
{
    const auto lock = SCSICmdLock::getSessionLock(m_drive, maxSessionLockTimeout());
    if (!lock) {
        Logging::error() << " Invalid get session lock for transmit command.";
        return false;
    }
    return m_tunnel.trasmitCommand(direction, opcode, dword10, dword11, length, data);
}

Info Private::claimFirmwareInfo() const
{
    Logging::debug() << " ---------- claimFirmwareInfo --------------------------";
    std::uint32_t version = 0;
    {
        const auto lock = SCSICmdLock::getSessionLock(m_drive, maxSessionLockTimeout());
        if (!lock) {
            Logging::error() << " Invalid get session lock for get jmicron Firmware version command.";
            return Info {};
        }
        version = m_tunnel.getJMicronFwVersion();
    }
    // The four version bytes, lowest first, are weighted 1000, 100, 10 and 1: bytes 54, 2, 1, 1
    // give 54211, which still takes the fallback. A bridge that does not answer gives 0 and also
    // takes the fallback.
    const unsigned w = (version & 0xFF) * 1000 + ((version >> 8) & 0xFF) * 100 + ((version >> 16) & 0xFF) * 10
        + ((version >> 24) & 0xFF);
    Logging::debug() << "claimFirmwareInfo: JMicron FW version = " << w;
    if (w <= kLastBridgeWithoutTunnel) {
        Logging::error()
            << " ---------- claimFirmwareInfo get identity return default version number --------------------------";
        Info fallback;
        fallback.firmwareRevision = kDefaultRevision;
        return fallback;
    }

    Logging::debug() << " ---------- claimFirmwareInfo get identity--------------------------";
    std::vector<std::uint8_t> identify(kIdentifySize, 0);
    const auto sendIdentify
        = [&] { return transmitCommand(JMicronPassthrough::In, kIdentify, 1, 0x1000, kIdentifySize, identify.data()); };
    // Up to three tries, with a five-second pause before the last; each try takes the session lock
    // anew.
    if (!sendIdentify()) {
        Logging::error() << " ---------- claimFirmwareInfo get identity first pass fail--------------------------";
        if (!sendIdentify()) {
            Logging::error() << " ---------- claimFirmwareInfo get identity second pass fail--------------------------";
            Clock::sleepFor(std::chrono::seconds(5));
            if (!sendIdentify()) {
                Logging::error()
                    << " ---------- claimFirmwareInfo get identity third pass fail--------------------------";
                return Info {};
            }
        }
    }
    Info info;
    // Identify Controller layout: serial at bytes 4 to 23, model at 24 to 63, revision at 64 to
    // 71. Byte 260 holds the read-only flag in bit 0 and the slot count in bits 3 to 1.
    info.firmwareRevision = formatRevision(identify.data() + 64);
    info.modelNumber = trimTrailingSpaces(identify.data() + 24, identify.data() + 64);
    info.serialNumber = trimTrailingSpaces(identify.data() + 4, identify.data() + 24);
    info.slotCount = (identify[260] >> 1) & 0x7;
    info.firstSlotReadOnly = identify[260] & 0x1;

    Logging::debug() << " ---------- claimFirmwareInfo get the FW log --------------------------";
    std::vector<std::uint8_t> log(kLogSize, 0);
    // Log page 3, firmware slot information, with 0x7F in the upper half requesting 128 dwords,
    // the 512 bytes read.
    if (!transmitCommand(JMicronPassthrough::In, kGetLogPage, 0x7F0003, 0, kLogSize, log.data())) {
        Logging::error() << "JMPT Scsi get fw log failed";
        return Info {};
    }
    info.activeFirmwareInfo = log[0];
    for (std::size_t slot = 1; slot <= info.slots.size(); ++slot)
        info.slots[slot - 1] = formatRevision(log.data() + 8 * slot);
    return info;
}

bool Private::validateEntryPoint()
{
    return m_drive && m_drive->validateEntryPoint();
}

std::string Private::getFirmwareVersion()
{
    return m_info.firmwareRevision;
}

std::uint16_t Private::getChipVID() const
{
    return m_drive ? m_drive->getVendorID() : 0;
}

std::uint16_t Private::getChipPID() const
{
    return m_drive ? m_drive->getProductID() : 0;
}

nlohmann::json Private::fillSpecificJSON()
{
    // The SSD's texts are bytes: the Latin-1 reading keeps the report serialisable.
    nlohmann::json specific = nlohmann::json::object();
    specific["JM_to_NVME_Model"] = deviceTextToJson(m_info.modelNumber);
    specific["JM_to_NVME_Firmware"] = deviceTextToJson(m_info.firmwareRevision);
    specific["JM_to_NVME_SlotCount"] = m_info.slotCount;
    specific["JM_to_NVME_Serial"] = deviceTextToJson(m_info.serialNumber);
    specific["JM_to_NVME_ActiveSlot"] = m_info.activeFirmwareInfo;
    specific["JM_to_NVME_Slot0RO"] = m_info.firstSlotReadOnly;
    // Only slots up to slotCount are reported, at most 7 because the count has three bits.
    for (int slot = 1; slot <= m_info.slotCount; ++slot)
        specific["JM_to_NVME_Slot" + std::to_string(slot)]
            = deviceTextToJson(m_info.slots[static_cast<std::size_t>(slot - 1)]);
    return specific;
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    if (!m_drive)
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
    return ChipSubGroupType::JMCXKSSD;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::PhisonSSD;
}

bool Private::uploadFirmware(const std::vector<std::uint8_t>& image)
{
    Logging::debug() << " ---------- uploadFirmware --------------------------";
    // Pieces are counted in dwords: an image of a size that is not a multiple of 4 cannot be sent whole.
    if (image.size() < 4 || image.size() % 4 != 0) {
        m_error = ChipUpdateErrorType::FirmwareInvalidOrEmpty;
        return false;
    }
    std::vector<std::uint8_t> piece;
    for (std::size_t offset = 0; offset < image.size();) {
        // dword10 is the piece's dword count minus one and dword11 its offset in dwords. A
        // 70000-byte image goes out as 32768, 32768 and 4464 bytes, the last with dword10 1115 and
        // dword11 16384. Since the image is whole dwords, clearing bit 0 leaves each length equal
        // to its size.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(image.size() - offset, kDownloadPiece));
        const std::uint32_t length = size & ~1u;
        piece.assign(image.begin() + static_cast<std::ptrdiff_t>(offset),
            image.begin() + static_cast<std::ptrdiff_t>(offset + length));
        if (!transmitCommand(JMicronPassthrough::Out, kFirmwareDownload, size / 4 - 1,
                static_cast<std::uint32_t>(offset / 4), length, piece.data())) {
            Logging::error() << "Error at index " << offset << ", blockSize=" << length;
            m_error = ChipUpdateErrorType::WriteFirmwareFailed;
            return false;
        }
        offset += length;
    }
    return true;
}

bool Private::activateFirmware()
{
    Logging::debug() << " ---------- activateFirmware --------------------------";
    // Bits 2 to 0 select the slot, bits 5 to 3 the commit action (1: replace, activate at the next reset).
    const std::uint32_t dword10
        = m_info.activeFirmwareInfo < m_info.slotCount ? static_cast<std::uint32_t>(m_info.activeFirmwareInfo) + 9 : 10;
    std::vector<std::uint8_t> result(kLogSize, 0);
    if (transmitCommand(JMicronPassthrough::In, kFirmwareCommit, dword10, 0, kLogSize, result.data()))
        return true;
    // A failed commit whose status is type 1 with code 0Bh, 10h or 11h still counts as done; for
    // example, code 0Bh is status word 0x216.
    return commitNeedsReset(m_tunnel.lastCompletionStatus());
}

bool Private::update(const nlohmann::json& json)
{
    if (!acceptsUpdate(json, hasFeature(ChipIOFeatures::Write), m_error))
        return false;
    try {
        const std::optional<std::vector<std::uint8_t>> image = updateImage(json, EmptyImage::Passed, m_error);
        if (!image || !uploadFirmware(*image))
            return false;
        // A commit refused by the SSD (a bad slot, a rejected image) leaves the old firmware in place.
        if (!activateFirmware()) {
            m_error = ChipUpdateErrorType::WriteFirmwareFailed;
            return false;
        }
        m_error = ChipUpdateErrorType::NoError;
        return true;
    } catch (...) {
        // An exception ends the update with m_error left as it was.
        return false;
    }
}

// A non-drive entry point casts to null, and the chip then reports no I/O features and zero IDs.
JMicronToNVMEChipBridgeEntryPoint::JMicronToNVMEChipBridgeEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& entryPoint)
    : AbstractChipEntryPoint(
        std::make_unique<Private>(subGroup, std::dynamic_pointer_cast<AbstractDriveEntryPoint>(entryPoint)))
{
}

} // namespace Talvo
