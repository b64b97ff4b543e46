/*
 * Plays a SCSI logical unit for the kernel side. executeTask copies a task into a ScsiCommand and
 * consumes any injected fault for its opcode. When no fault takes over, run() answers by opcode,
 * handing bridge-bound commands to the ScsiBridgeModel. The reply's data, auto-sense and transfer
 * count are then written back to the task, and each task is logged. m_lock guards all state and is
 * held for a whole task, including the bridge model's execute, so the setters wait for a task in
 * progress to finish.
 */
#include "ScsiDisk.h"

#include <kernel/MemoryDescriptor.h>
#include <kernel/Values.h>

#include <algorithm>

namespace sim {

KERNEL_DEFINE_CLASS(ScsiDisk, kernel::ScsiNub)

namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kStartStopUnit = 0x1B;
constexpr std::uint8_t kWriteBuffer = 0x3B;
constexpr std::uint8_t kReadBuffer = 0x3C;
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kSecurityProtocolIn = 0xA2;
constexpr std::uint8_t kSecurityProtocolOut = 0xB5;
constexpr std::uint8_t kFirstVendorOpcode = 0xC0;

constexpr std::uint8_t kNotReady = 0x02;
constexpr std::uint8_t kMediumError = 0x03;
constexpr std::uint8_t kIllegalRequest = 0x05;

void putText(
    std::vector<std::uint8_t>& out, std::size_t offset, std::size_t width, const std::string& text, std::uint8_t pad)
{
    // Text longer than width is cut, and shorter text is padded with pad. For example, "AB" in
    // width 4 with ' ' gives 'A','B',' ',' '.
    for (std::size_t i = 0; i < width; ++i)
        out[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
}

std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t offset, std::size_t width)
{
    std::uint32_t v = 0;
    // Reads width bytes big-endian, and bytes past the end count as zero. For example, {0x01,0x02}
    // read at 0 with width 4 gives 0x01020000.
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | (offset + i < b.size() ? b[offset + i] : 0);
    return v;
}

// Transfer length of a SECURITY PROTOCOL block, in bytes.
std::uint64_t securityLength(const std::vector<std::uint8_t>& cdb)
{
    const std::uint64_t length = be(cdb, 6, 4);
    // Byte 4 bit 7 (INC_512) counts the transfer length in 512-byte units, so a length of 2 means
    // 1024 bytes.
    return (cdb[4] & 0x80) != 0 ? length * 512 : length;
}

} // namespace

ScsiReply ScsiReply::good(std::vector<std::uint8_t> data)
{
    ScsiReply r;
    r.dataIn = std::move(data);
    return r;
}

ScsiReply ScsiReply::checkCondition(std::uint8_t senseKey, std::uint8_t asc, std::uint8_t ascq)
{
    ScsiReply r;
    r.status = kernel::kScsiStatusCheckCondition;
    // Fixed-format sense is 18 bytes. Byte 7, the additional length, is 10: the bytes after byte
    // 7.
    r.sense.assign(18, 0);
    r.sense[0] = 0x70;
    r.sense[2] = senseKey;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

ScsiDisk* ScsiDisk::withIdentity(const Identity& identity)
{
    auto* disk = new ScsiDisk;
    // init runs before setIdentity, which sets a property on the new object.
    disk->init();
    disk->setIdentity(identity);
    return disk;
}

void ScsiDisk::setIdentity(const Identity& identity)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_identity = identity;
    }
    setProperty("Product Revision Level", identity.revision.c_str());
}

void ScsiDisk::setSerial(const std::string& serialBytes, int pageLength)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_serial = serialBytes;
    m_serialPageLength = pageLength;
}

void ScsiDisk::setSerialPageFails(bool fails)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_serialFails = fails;
}

void ScsiDisk::setStopped(bool stopped)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_started = !stopped;
}

bool ScsiDisk::isStarted() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_started;
}

void ScsiDisk::setRegisters(const std::array<std::uint8_t, 14>& registers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_registers = registers;
}

void ScsiDisk::setSecurityData(std::uint8_t protocol, std::uint16_t specific, std::vector<std::uint8_t> data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The key holds the protocol in bits 16 to 23 and the specific value in the low 16 bits. run()
    // and securityIn build the same key from CDB bytes 1 to 3.
    m_security[(static_cast<std::uint32_t>(protocol) << 16) | specific] = std::move(data);
}

void ScsiDisk::setBridge(std::shared_ptr<ScsiBridgeModel> bridge)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bridge = std::move(bridge);
}

void ScsiDisk::injectFault(std::uint8_t opcode, const Fault& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults[opcode] = fault;
}

std::vector<ScsiDisk::LogEntry> ScsiDisk::commandLog() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void ScsiDisk::clearLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

bool ScsiDisk::takeFault(std::uint8_t opcode, Fault& fault)
{
    const auto it = m_faults.find(opcode);
    // A count of 0 means the fault is spent. A negative count is never decremented, so it fires on
    // every command; a count of 2 fires twice.
    if (it == m_faults.end() || it->second.times == 0)
        return false;
    fault = it->second;
    if (it->second.times > 0)
        --it->second.times;
    return true;
}

void ScsiDisk::executeTask(kernel::ScsiTask& task)
{
    // The disk runs one task at a time; the bridge model runs under the same rule.
    std::lock_guard<std::mutex> guard(m_lock);
    ScsiCommand command;
    command.cdb.assign(task.commandBlock(), task.commandBlock() + task.commandLength());
    command.direction = task.direction();
    command.requested = task.requestedTransferCount();
    kernel::MemoryDescriptor* buffer = task.dataBuffer();
    // Data-out is read up to the smaller of the buffer length and the requested count. It is then
    // cut to what readBytes actually returns.
    const std::uint64_t room = buffer != nullptr ? std::min(buffer->getLength(), command.requested) : 0;
    if (command.direction == kernel::ScsiDirection::FromInitiatorToTarget && room != 0) {
        command.dataOut.resize(room);
        command.dataOut.resize(buffer->readBytes(0, command.dataOut.data(), room));
    }

    LogEntry entry;
    entry.command = command;
    Fault fault;
    const bool faulted = takeFault(command.cdb[0], fault);
    // The task ends with a delivery failure and no auto-sense. Its log entry keeps the default
    // status and a realized count of 0.
    if (faulted && fault.kind == FaultKind::ResponseNotComplete) {
        entry.response = kernel::kScsiResponseDeliveryFailure;
        task.setOutcome(kernel::kScsiResponseDeliveryFailure, kernel::kScsiStatusGood, 0);
        m_log.push_back(std::move(entry));
        return;
    }

    ScsiReply reply;
    if (faulted && fault.kind == FaultKind::BadStatus) {
        reply = fault.status == kernel::kScsiStatusCheckCondition ? ScsiReply::checkCondition(kMediumError, 0x11, 0)
                                                                  : ScsiReply { fault.status, {}, {} };
    } else if (faulted && fault.kind == FaultKind::ShortAutoSense) {
        reply = ScsiReply::checkCondition(kNotReady, 0x04, 0x02);
        // Cuts the 18-byte sense to amount bytes; for example, amount 8 leaves the first 8.
        reply.sense.resize(std::min<std::size_t>(reply.sense.size(), fault.amount));
    } else {
        reply = run(command);
    }

    std::uint64_t realized = 0;
    if (reply.status == kernel::kScsiStatusGood) {
        if (command.direction == kernel::ScsiDirection::FromTargetToInitiator) {
            // Delivery is limited to the requested count, and UnderDeliver takes amount off, never
            // below zero. The buffer write is further limited to the buffer length, but realized
            // reports deliver.
            std::uint64_t deliver = std::min<std::uint64_t>(reply.dataIn.size(), command.requested);
            if (faulted && fault.kind == FaultKind::UnderDeliver)
                deliver -= std::min(deliver, fault.amount);
            if (buffer != nullptr && deliver != 0)
                buffer->writeBytes(0, reply.dataIn.data(), std::min(deliver, buffer->getLength()));
            realized = deliver;
        } else if (command.direction == kernel::ScsiDirection::FromInitiatorToTarget) {
            realized = command.dataOut.size();
            if (faulted && fault.kind == FaultKind::UnderDeliver)
                realized -= std::min(realized, fault.amount);
        }
        // OverDeliver only raises the reported count; no extra data is written.
        if (faulted && fault.kind == FaultKind::OverDeliver)
            realized += fault.amount;
    }
    // Auto-sense is set on every completed task, and it is empty for GOOD replies.
    task.setAutoSense(reply.sense.data(), reply.sense.size());
    task.setOutcome(kernel::kScsiResponseTaskComplete, reply.status, realized);
    entry.status = reply.status;
    entry.realized = realized;
    m_log.push_back(std::move(entry));
}

ScsiReply ScsiDisk::run(const ScsiCommand& command)
{
    const std::uint8_t opcode = command.cdb[0];
    // INQUIRY, START STOP UNIT and REQUEST SENSE are answered before the stopped check, so they
    // work on a stopped unit.
    if (opcode == kInquiry)
        return inquiry(command);
    if (opcode == kStartStopUnit)
        return startStopUnit(command);
    if (opcode == kRequestSense)
        return ScsiReply::good(ScsiReply::checkCondition(0, 0, 0).sense);
    if (!m_started)
        return ScsiReply::checkCondition(kNotReady, 0x04, 0x02);
    if (opcode == kTestUnitReady)
        return ScsiReply::good();
    // Only an A1 block with these bytes 1 and 2 reads the registers. Any other A1 block falls
    // through to the bridge.
    if (opcode == kAtaPassThrough12 && command.cdb.size() >= 3 && command.cdb[1] == 0x1E && command.cdb[2] == 0x08)
        return ScsiReply::good(std::vector<std::uint8_t>(m_registers.begin(), m_registers.end()));
    if (opcode == kSecurityProtocolIn)
        return securityIn(command);
    if (opcode == kSecurityProtocolOut) {
        m_security[(static_cast<std::uint32_t>(command.cdb[1]) << 16) | be(command.cdb, 2, 2)] = command.dataOut;
        return ScsiReply::good();
    }
    // The bridge's firmware buffer sits behind READ BUFFER and WRITE BUFFER.
    const bool bridgeCommand = opcode == kAtaPassThrough12 || opcode == kWriteBuffer || opcode == kReadBuffer
        || opcode >= kFirstVendorOpcode;
    // With no bridge set, bridge commands and unknown opcodes alike get ILLEGAL REQUEST, invalid
    // command operation code.
    if (bridgeCommand && m_bridge)
        return m_bridge->execute(command);
    return ScsiReply::checkCondition(kIllegalRequest, 0x20, 0x00);
}

std::vector<std::uint8_t> ScsiDisk::standardInquiry() const
{
    std::vector<std::uint8_t> d(56, 0);
    d[2] = 0x06;
    d[3] = 0x02;
    d[4] = m_identity.additionalLength;
    d[6] = m_identity.vendorSpecific ? 0x20 : 0x00;
    putText(d, 8, 8, m_identity.vendor, ' ');
    putText(d, 16, 16, m_identity.product, ' ');
    putText(d, 32, 4, m_identity.revision, ' ');
    d[36] = static_cast<std::uint8_t>(m_identity.modelId >> 8);
    d[37] = static_cast<std::uint8_t>(m_identity.modelId);
    d[38] = static_cast<std::uint8_t>(m_identity.vendorId >> 8);
    d[39] = static_cast<std::uint8_t>(m_identity.vendorId);
    putText(d, 40, 16, m_identity.modelName, 0);
    // The data is cut to 5 plus the additional length. The default of 51 keeps all 56 bytes; a
    // value of 31 gives 36 bytes and drops the model fields.
    d.resize(std::min<std::size_t>(d.size(), 5u + m_identity.additionalLength));
    return d;
}

ScsiReply ScsiDisk::inquiry(const ScsiCommand& command)
{
    const auto& cdb = command.cdb;
    const bool evpd = (cdb[1] & 0x01) != 0;
    const std::uint8_t page = cdb[2];
    const std::uint32_t allocation = be(cdb, 3, 2);
    std::vector<std::uint8_t> data;
    if (!evpd) {
        // Without EVPD, a nonzero page code or the CmdDt bit is an invalid field.
        if (page != 0 || (cdb[1] & 0x02) != 0)
            return ScsiReply::checkCondition(kIllegalRequest, 0x24, 0x00);
        data = standardInquiry();
    } else if (page == 0x00) {
        // The supported-pages list names only pages 0x00 and 0x80.
        data = { 0x00, 0x00, 0x00, 0x02, 0x00, 0x80 };
    } else if (page == 0x80 && !m_serialFails) {
        const std::size_t length
            = m_serialPageLength >= 0 ? static_cast<std::size_t>(m_serialPageLength) : m_serial.size();
        data.assign(4 + length, 0);
        data[1] = 0x80;
        data[2] = static_cast<std::uint8_t>(length >> 8);
        data[3] = static_cast<std::uint8_t>(length);
        std::copy_n(m_serial.begin(), std::min(length, m_serial.size()), data.begin() + 4);
    } else {
        return ScsiReply::checkCondition(kIllegalRequest, 0x24, 0x00);
    }
    // Allocation length, from CDB bytes 3 and 4, trims every page; an allocation of 0 returns no
    // data.
    data.resize(std::min<std::size_t>(data.size(), allocation));
    return ScsiReply::good(std::move(data));
}

ScsiReply ScsiDisk::startStopUnit(const ScsiCommand& command)
{
    const std::uint8_t powerCondition = command.cdb[4] >> 4;
    const bool start = (command.cdb[4] & 0x01) != 0;
    // Power condition 7 hands the power state back to the device, which keeps its current state.
    if (powerCondition == 0x07)
        return ScsiReply::good();
    if (powerCondition == 0x00 || powerCondition == 0x01)
        m_started = start || powerCondition == 0x01;
    return ScsiReply::good();
}

ScsiReply ScsiDisk::securityIn(const ScsiCommand& command)
{
    const auto it = m_security.find((static_cast<std::uint32_t>(command.cdb[1]) << 16) | be(command.cdb, 2, 2));
    if (it == m_security.end())
        return ScsiReply::checkCondition(kIllegalRequest, 0x24, 0x00);
    std::vector<std::uint8_t> data = it->second;
    // The stored answer is cut to the CDB's transfer length; a missing key is an invalid field.
    data.resize(std::min<std::uint64_t>(data.size(), securityLength(command.cdb)));
    return ScsiReply::good(std::move(data));
}

} // namespace sim
