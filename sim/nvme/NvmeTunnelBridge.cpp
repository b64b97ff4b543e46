/*
 * Simulates an NVMe SSD reached through a USB tunnel, with every step handled under one mutex.
 * execute charges each exchange on the USB timing model, answers the bridge's version query and
 * dispatches the A1 tunnel steps. sendCommand parks the parsed command in m_pending. A data step
 * or the status step then runs it once through run, which performs the admin command and appends
 * it to m_log, and the status step clears m_pending. Firmware pieces gather in m_download and
 * m_downloadPieces until a commit validates them with checkDownload and copies them into a slot,
 * or until a commit or reset discards them. Injected faults in m_faults are spent by takeFault at
 * fixed points of each step.
 */
#include "NvmeTunnelBridge.h"

#include "NvmeFirmwareImage.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kTunnel = 0xA1;
constexpr std::uint8_t kSendCommand = 0x80;
constexpr std::uint8_t kDataIn = 0x82;
constexpr std::uint8_t kDataOut = 0x83;
constexpr std::uint8_t kReadStatus = 0x8F;
constexpr std::size_t kBlock = 512;

constexpr std::uint8_t kGetLogPage = 0x02;
constexpr std::uint8_t kIdentify = 0x06;
constexpr std::uint8_t kFirmwareCommit = 0x10;
constexpr std::uint8_t kFirmwareDownload = 0x11;
constexpr std::uint8_t kSecuritySend = 0x81;
constexpr std::uint8_t kSecurityReceive = 0x82;

constexpr std::uint8_t kIllegalRequest = 0x05;

// Reads a little-endian dword at `at`: the bytes 03 00 7F 00 give 0x007F0003.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
        | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Always writes exactly `width` bytes: the text cut to that width, then `pad`.
void putText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, const std::string& text, char pad)
{
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
}

// Builds the map key for stored security data, with the protocol in bits 23 to 16 and the ComID
// below it: protocol 1 with ComID 0x0001 gives 0x010001.
std::uint32_t securityKey(std::uint8_t protocol, std::uint16_t comId)
{
    return (static_cast<std::uint32_t>(protocol) << 16) | comId;
}

// Protocol in bits 31 to 24 and ComID in bits 23 to 8 of command dword 10.
std::uint32_t securityKey(std::uint32_t dword10)
{
    // dword10 0x01000100 yields protocol 0x01 and ComID 0x0001, the same key that
    // setSecurityData(1, 1, ...) stores under.
    return securityKey(static_cast<std::uint8_t>(dword10 >> 24), static_cast<std::uint16_t>(dword10 >> 8));
}

} // namespace

NvmeTunnelBridge::NvmeTunnelBridge()
    : NvmeTunnelBridge(Identity {})
{
}

NvmeTunnelBridge::NvmeTunnelBridge(Identity identity)
    : m_identity(std::move(identity))
    , m_activeSlot(m_identity.activeSlot)
{
    // Only the active slot starts with a revision; every other slot stays empty until a commit
    // fills it, so a commit that only activates such a slot is refused.
    m_slotRevision[static_cast<std::size_t>(m_activeSlot)] = m_identity.firmware;
}

ScsiReply NvmeTunnelBridge::execute(const ScsiCommand& command)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A data-in step is charged the length the host asked for; any other step is charged the bytes
    // it sends.
    m_usbTiming.charge(command.direction == kernel::ScsiDirection::FromTargetToInitiator
            ? static_cast<std::size_t>(command.requested)
            : command.dataOut.size());
    const auto& cdb = command.cdb;
    // The version query is answered before the tunnel check and no fault touches it; bytes 12 to
    // 15 carry bridgeVersion.
    if (cdb.size() >= 3 && cdb[0] == 0xE0 && cdb[1] == 0xF4 && cdb[2] == 0xE7) {
        std::vector<std::uint8_t> answer(16, 0);
        answer[0] = 0xF4;
        answer[1] = 0xE7;
        std::copy(m_identity.bridgeVersion.begin(), m_identity.bridgeVersion.end(), answer.begin() + 12);
        return ScsiReply::good(std::move(answer));
    }
    // A CDB that is not a tunnel step gets sense 05/20/00.
    if (cdb.size() < 2 || cdb[0] != kTunnel)
        return ScsiReply::checkCondition(kIllegalRequest, 0x20, 0x00);
    const std::uint8_t step = cdb[1];
    // Picks the opcode that faults match against. For A1 80 it is byte 8 of the block being sent;
    // for later steps it is the pending command's. -1 (a short block, or nothing pending) skips
    // the StepFails check.
    const int opcode = step == kSendCommand ? (command.dataOut.size() > 8 ? command.dataOut[8] : -1)
                                            : (m_pending.active ? m_pending.command.opcode : -1);
    Fault hit;
    // The step is not dispatched, so m_pending stays as it was; only the fault's counters move.
    if (opcode >= 0 && takeFault(FaultKind::StepFails, static_cast<std::uint8_t>(opcode), hit, step))
        return ScsiReply::checkCondition(kIllegalRequest, 0x24, 0x00);
    switch (step) {
    case kSendCommand:
        return sendCommand(command);
    case kDataIn:
        return dataIn(command);
    case kDataOut:
        return dataOut(command);
    case kReadStatus:
        return status();
    default:
        return ScsiReply::checkCondition(kIllegalRequest, 0x24, 0x00);
    }
}

ScsiReply NvmeTunnelBridge::sendCommand(const ScsiCommand& command)
{
    const auto& block = command.dataOut;
    // A block shorter than 512 bytes or without "NVME" in front is refused, and a command already
    // pending is left alone.
    if (block.size() < kBlock || std::memcmp(block.data(), "NVME", 4) != 0)
        return ScsiReply::checkCondition(kIllegalRequest, 0x24, 0x00);
    // Replaces any pending command, whether it ran or not. Only the opcode and dwords 10 and 11
    // (bytes 48 to 55) are taken from the entry.
    m_pending = Pending {};
    m_pending.active = true;
    m_pending.command.opcode = block[8];
    m_pending.command.dword10 = le32(block, 48);
    m_pending.command.dword11 = le32(block, 52);
    return ScsiReply::good();
}

ScsiReply NvmeTunnelBridge::dataIn(const ScsiCommand& command)
{
    // A command gets at most one data step: once it has run, another data step is refused with
    // sense 05/2C/00.
    if (!m_pending.active || m_pending.ran)
        return ScsiReply::checkCondition(kIllegalRequest, 0x2C, 0x00);
    // The command runs here, so its later status step only reports the result.
    std::vector<std::uint8_t> data = run(m_pending.command);
    // A command that has nothing to give (or failed) still fills the transfer, with zeros.
    if (data.empty())
        data.assign(static_cast<std::size_t>(command.requested), 0);
    Fault hit;
    // EmptyData applies after the zero fill, so the host gets nothing even when it asked for
    // bytes.
    if (takeFault(FaultKind::EmptyData, m_pending.command.opcode, hit))
        data.clear();
    return ScsiReply::good(std::move(data));
}

ScsiReply NvmeTunnelBridge::dataOut(const ScsiCommand& command)
{
    if (!m_pending.active || m_pending.ran)
        return ScsiReply::checkCondition(kIllegalRequest, 0x2C, 0x00);
    // The data is copied before any corruption, so the host's buffer stays unchanged. A fault
    // whose amount lies beyond the data changes nothing but is still spent.
    m_pending.command.dataOut = command.dataOut;
    Fault hit;
    if (takeFault(FaultKind::CorruptData, m_pending.command.opcode, hit) && hit.amount < command.dataOut.size())
        m_pending.command.dataOut[hit.amount] ^= 0xFF;
    // The command's result data is dropped; its outcome is read with the status step.
    run(m_pending.command);
    return ScsiReply::good();
}

ScsiReply NvmeTunnelBridge::status()
{
    if (!m_pending.active)
        return ScsiReply::checkCondition(kIllegalRequest, 0x2C, 0x00);
    // A command sent without a data step runs here.
    if (!m_pending.ran)
        run(m_pending.command);
    const std::uint8_t opcode = m_pending.command.opcode;
    std::vector<std::uint8_t> block(kBlock, 0);
    std::memcpy(block.data(), "NVME", 4);
    // Most significant byte first: kInvalidFirmwareImage, 0x020E, gives byte 22 = 0x02 and byte 23
    // = 0x0E.
    block[22] = static_cast<std::uint8_t>(m_pending.command.status >> 8);
    block[23] = static_cast<std::uint8_t>(m_pending.command.status);
    // The command ends with this read, so a further data or status step needs a new A1 80.
    m_pending = Pending {};
    Fault hit;
    if (takeFault(FaultKind::WrongHeader, opcode, hit))
        block[3] = 'X';
    // Cuts the block to `amount` bytes, at most 512; the default of 511 drops the last byte.
    if (takeFault(FaultKind::ShortStatus, opcode, hit))
        block.resize(std::min(hit.amount, block.size()));
    return ScsiReply::good(std::move(block));
}

std::vector<std::uint8_t> NvmeTunnelBridge::run(Command& command)
{
    // Marks m_pending rather than `command`, because every caller passes m_pending.command.
    m_pending.ran = true;
    std::vector<std::uint8_t> data;
    Fault hit;
    // A CommandStatus fault replaces the command's effect entirely: nothing runs and no data is
    // returned, yet the command is logged with the injected status.
    if (takeFault(FaultKind::CommandStatus, command.opcode, hit)) {
        command.status = hit.status;
        // A commit ends the download whatever it answers, an injected status too.
        if (command.opcode == kFirmwareCommit)
            discardDownload();
        m_log.push_back(command);
        return data;
    }
    switch (command.opcode) {
    case kIdentify:
        // Only CNS 1 (controller) is served; any other CNS completes with Invalid Field.
        if ((command.dword10 & 0xFF) == 1)
            data = identifyController();
        else
            command.status = kInvalidField;
        break;
    case kGetLogPage:
        // Only log identifier 3 is served. Its length is NUMDL (bits 31 to 16) plus one, in
        // dwords: dword10 0x007F0003 asks for (0x7F + 1) * 4 = 512 bytes. The log is never grown
        // past 512.
        if ((command.dword10 & 0xFF) == 0x03) {
            data = firmwareSlotLog();
            data.resize(std::min<std::size_t>(data.size(), ((command.dword10 >> 16) + 1) * 4));
        } else {
            command.status = kInvalidLogPage;
        }
        break;
    case kFirmwareDownload: {
        // Dword 10 gives the piece's length and dword 11 its place, both in dwords; the piece must be what
        // they announce and lie inside the firmware area.
        const std::size_t length = (static_cast<std::size_t>(command.dword10) + 1) * 4;
        // For example, dword10 1023 and dword11 1024 describe 4096 bytes at offset 4096.
        const std::size_t offset = static_cast<std::size_t>(command.dword11) * 4;
        // Testing length > area - offset after offset <= area avoids computing offset + length.
        if (command.dataOut.size() != length || offset > kFirmwareAreaSize || length > kFirmwareAreaSize - offset) {
            command.status = kInvalidField;
            break;
        }
        if (m_download.size() < offset + command.dataOut.size())
            m_download.resize(offset + command.dataOut.size(), 0xFF);
        std::copy(command.dataOut.begin(), command.dataOut.end(), m_download.begin() + static_cast<long>(offset));
        // Every accepted piece is recorded, even one that rewrites bytes already sent, so that
        // checkDownload can report the overlap.
        m_downloadPieces.emplace_back(offset, offset + length);
        break;
    }
    case kFirmwareCommit:
        command.status = commit(command.dword10);
        // A commit ends the download whether it took the image or refused it, as a controller's does: the
        // next image starts from nothing.
        discardDownload();
        break;
    case kSecuritySend:
        // Replaces whatever was stored under the same protocol and ComID.
        m_security[securityKey(command.dword10)] = command.dataOut;
        break;
    case kSecurityReceive: {
        // An unknown protocol and ComID completes with Invalid Field. An empty stored payload
        // reaches the host as zeros of the requested length, because dataIn fills an empty result.
        const auto it = m_security.find(securityKey(command.dword10));
        if (it == m_security.end())
            command.status = kInvalidField;
        else
            data = it->second;
        break;
    }
    default:
        // Any opcode not listed above completes with Invalid Opcode.
        command.status = kInvalidOpcode;
        break;
    }
    m_log.push_back(command);
    return data;
}

std::uint16_t NvmeTunnelBridge::commit(std::uint32_t dword10)
{
    // Bits 2 to 0 select the slot and bits 5 to 3 the action: dword10 0x19 is slot 1, action 3.
    int slot = static_cast<int>(dword10 & 0x7);
    const int action = static_cast<int>((dword10 >> 3) & 0x7);
    if (slot == 0)
        slot = m_identity.firstSlotReadOnly ? 2 : 1;
    if (slot > m_identity.slotCount)
        return kInvalidFirmwareSlot;
    // Actions 0, 1 and 3 take the downloaded image. Any other action only activates what the slot
    // already holds, so it needs a slot that has a revision.
    const bool replaces = action == 0 || action == 1 || action == 3;
    if (replaces) {
        if (slot == 1 && m_identity.firstSlotReadOnly)
            return kInvalidFirmwareSlot;
        if (const std::uint16_t refused = checkDownload())
            return refused;
        const std::string revision = nvmeImageRevision(m_download);
        // A non-empty override replaces the image's own revision for the slot, while the slot
        // image keeps the downloaded bytes.
        m_slotRevision[static_cast<std::size_t>(slot)] = m_revisionOverride.empty() ? revision : m_revisionOverride;
        m_slotImage[static_cast<std::size_t>(slot)] = m_download;
    } else if (m_slotRevision[static_cast<std::size_t>(slot)].empty()) {
        return kInvalidFirmwareImage;
    }
    // Action 3 switches slots at once and drops any pending next-reset slot. Every other action
    // except 0 waits for reset() and completes with deferredActivationStatus. Action 0 only stores
    // the image.
    if (action == 3) {
        m_activeSlot = slot;
        m_nextResetSlot = 0;
        m_identity.firmware = m_slotRevision[static_cast<std::size_t>(slot)];
    } else if (action != 0) {
        m_nextResetSlot = slot;
        return m_identity.deferredActivationStatus;
    }
    return 0;
}

std::uint16_t NvmeTunnelBridge::checkDownload() const
{
    // Works on a sorted copy: pieces arrive in any order, and sorting by offset and then by end
    // lets one pass check that they join without gaps or overlaps.
    std::vector<std::pair<std::size_t, std::size_t>> pieces = m_downloadPieces;
    std::sort(pieces.begin(), pieces.end());
    std::size_t joined = 0;
    for (const auto& [offset, end] : pieces) {
        // Example with a 6000-byte download: pieces (0, 4096) and (4096, 6000) pass; (0, 4096) and
        // (2048, 6144) overlap; (0, 4096) and (8192, 9000) leave a gap.
        if (offset < joined)
            return kOverlappingRange;
        // Whole granules but for the piece that ends the image, so every piece starts on one too.
        const bool endsImage = end == m_download.size();
        if (offset > joined || (!endsImage && (end - offset) % kUpdateGranularity != 0))
            return kInvalidFirmwareImage;
        joined = end;
    }
    // A download with no pieces, or one whose joined bytes fail the image checks, is an Invalid
    // Firmware Image.
    if (pieces.empty() || checkNvmeImage(m_download) != NvmeImageCheck::Good)
        return kInvalidFirmwareImage;
    return 0;
}

void NvmeTunnelBridge::discardDownload()
{
    m_download.clear();
    m_downloadPieces.clear();
}

std::vector<std::uint8_t> NvmeTunnelBridge::identifyController() const
{
    // A 4096-byte Identify Controller structure with only the fields below set; every other byte
    // reads zero.
    std::vector<std::uint8_t> d(4096, 0);
    putText(d, 4, 20, m_identity.serial, ' ');
    putText(d, 24, 40, m_identity.model, ' ');
    putText(d, 64, 8, m_identity.firmware, m_identity.revisionPad);
    std::copy(m_identity.ieeeOui.begin(), m_identity.ieeeOui.end(), d.begin() + 73);
    d[76] = m_identity.multiInterface;
    d[77] = m_identity.maxTransferSize;
    // Slot count in bits 3 to 1 and read-only slot 1 in bit 0: three writable slots give 0x06.
    d[260] = static_cast<std::uint8_t>(((m_identity.slotCount & 0x7) << 1) | (m_identity.firstSlotReadOnly ? 1 : 0));
    // In 4 KiB units: 4096 / 4096 = 1.
    d[319] = static_cast<std::uint8_t>(kUpdateGranularity / 4096);
    return d;
}

std::vector<std::uint8_t> NvmeTunnelBridge::firmwareSlotLog() const
{
    std::vector<std::uint8_t> log(kBlock, 0);
    // Active slot in bits 2 to 0 and next-reset slot in bits 6 to 4: slot 1 active with slot 2
    // pending gives 0x21.
    log[0] = static_cast<std::uint8_t>((m_activeSlot & 0x7) | ((m_nextResetSlot & 0x7) << 4));
    for (int slot = 1; slot <= 7; ++slot)
        putText(log, static_cast<std::size_t>(8 * slot), 8, m_slotRevision[static_cast<std::size_t>(slot)], '\0');
    return log;
}

bool NvmeTunnelBridge::takeFault(FaultKind kind, std::uint8_t opcode, Fault& hit, int step)
{
    for (Fault& f : m_faults) {
        // Passes over faults of another kind, of another opcode (unless the fault's opcode is -1),
        // already spent (times 0), or of another step when a step is given.
        if (f.kind != kind || (f.opcode >= 0 && f.opcode != opcode) || f.times == 0 || (step >= 0 && f.step != step))
            continue;
        // skip counts the matching calls let through before the fault fires. A call that only
        // spends a skip can still hit a later fault in the list.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // A negative count never reaches 0, so such a fault fires on every match.
        if (f.times > 0)
            --f.times;
        // Returns a copy, so callers read status and amount without holding on to the list entry.
        hit = f;
        return true;
    }
    return false;
}

void NvmeTunnelBridge::injectFault(const Fault& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back(fault);
}

void NvmeTunnelBridge::setSecurityData(std::uint8_t protocol, std::uint16_t comId, std::vector<std::uint8_t> data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_security[securityKey(protocol, comId)] = std::move(data);
}

std::vector<std::uint8_t> NvmeTunnelBridge::securityData(std::uint8_t protocol, std::uint16_t comId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_security.find(securityKey(protocol, comId));
    return it != m_security.end() ? it->second : std::vector<std::uint8_t>();
}

void NvmeTunnelBridge::setRevisionOverride(const std::string& revision)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_revisionOverride = revision;
}

void NvmeTunnelBridge::reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A command halfway through the tunnel is forgotten, so its next step is refused.
    m_pending = Pending {};
    discardDownload();
    // A commit that deferred activation takes effect here; otherwise the active slot and the
    // revision stay as they are.
    if (m_nextResetSlot != 0) {
        m_activeSlot = m_nextResetSlot;
        m_nextResetSlot = 0;
        m_identity.firmware = m_slotRevision[static_cast<std::size_t>(m_activeSlot)];
    }
}

std::vector<NvmeTunnelBridge::Command> NvmeTunnelBridge::commandLog() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void NvmeTunnelBridge::clearLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

std::string NvmeTunnelBridge::firmwareRevision() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_identity.firmware;
}

std::string NvmeTunnelBridge::slotRevision(int slot) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Slots outside 1 to 7 read as empty instead of indexing the array.
    return slot >= 1 && slot <= 7 ? m_slotRevision[static_cast<std::size_t>(slot)] : std::string();
}

int NvmeTunnelBridge::activeSlot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_activeSlot;
}

int NvmeTunnelBridge::nextResetSlot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nextResetSlot;
}

std::vector<std::uint8_t> NvmeTunnelBridge::slotImage(int slot) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return slot >= 1 && slot <= 7 ? m_slotImage[static_cast<std::size_t>(slot)] : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> NvmeTunnelBridge::downloadedImage() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_download;
}

} // namespace sim
