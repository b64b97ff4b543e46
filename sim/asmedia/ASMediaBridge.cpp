/*
 * Models an ASMedia USB-to-SATA bridge that answers vendor SCSI commands. execute takes the mutex,
 * logs and charges each command, applies any injected failure, then serves config reads and
 * writes, firmware writes and register reads, and passes other opcodes to an attached controller.
 * A firmware write only stores the image as pending; powerUp later turns it into the running
 * version, or zeroes that version if the write was cut short. Test hooks set state that run
 * consumes, and the sleep and unplug they cause happen in execute after the lock is released.
 */
#include "ASMediaBridge.h"

#include "Clock.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace sim {

namespace {

constexpr std::uint8_t kReadConfig = 0xE0;
constexpr std::uint8_t kWriteConfig = 0xE1;
constexpr std::uint8_t kWriteFirmware = 0xE3;
constexpr std::uint8_t kReadRegister = 0xE4;

// Sense keys and codes the bridge reports.
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kMediumError = 0x03;
constexpr std::uint8_t kHardwareError = 0x04;
constexpr std::uint8_t kInvalidOpcode = 0x20;
constexpr std::uint8_t kInvalidField = 0x24;
constexpr std::uint8_t kWriteError = 0x0C;

// Register reads address a 16-bit space, so address plus length may not exceed 0x10000.
constexpr std::size_t kRegisterSpace = 0x10000;

ScsiReply refused(std::uint8_t senseKey, std::uint8_t asc)
{
    return ScsiReply::checkCondition(senseKey, asc, 0x00);
}

std::uint8_t byteSum(const std::uint8_t* bytes, std::size_t count)
{
    // The sum is taken modulo 256 by the narrowing cast.
    return static_cast<std::uint8_t>(std::accumulate(bytes, bytes + count, 0u));
}

void putText(ASMediaBridge::Config& config, std::size_t offset, std::size_t size, const std::string& text)
{
    // The field is padded with 0xFF and longer text is cut to the field size; no terminator is
    // written.
    std::fill_n(config.begin() + static_cast<std::ptrdiff_t>(offset), size, 0xFF);
    std::memcpy(config.data() + offset, text.data(), std::min(size, text.size()));
}

} // namespace

ASMediaBridge::Chip ASMediaBridge::chipOfSubGroup(int subGroup)
{
    // Sub-groups that set no identifier keep Chip's default one.
    Chip chip;
    switch (subGroup) {
    case 2:
    case 3:
        chip.identifier = 0x1307;
        chip.signature = 0x5A;
        break;
    case 4:
        chip.identifier = 0x1307;
        chip.signature = 0x4B;
        break;
    case 7:
    case 8:
    case 12:
        chip.signature = 0x1E;
        break;
    case 9:
    case 10:
        chip.identifier = 0x2360;
        chip.signature = 0x2D;
        break;
    case 13:
    case 14:
        chip.identifier = 0x2360;
        chip.signature = 0x4B;
        chip.trailingZeros = true;
        break;
    default: // 5, 6, 11, 15, 16
        chip.signature = 0x3C;
        break;
    }
    return chip;
}

ASMediaBridge::ASMediaBridge(const Chip& chip, const Config& config, const Version& running)
    : m_chip(chip)
    , m_config(config)
    , m_running(running)
{
}

std::vector<std::uint8_t> ASMediaBridge::makeFirmwareBinary(std::size_t size, const Version& version)
{
    // The binary is enlarged when needed so the version always fits. Filler bytes follow i × 7 + 3
    // mod 256, giving 3, 10, 17 and so on.
    std::vector<std::uint8_t> binary(std::max(size, kBinaryVersionOffset + kVersionSize));
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::copy(version.begin(), version.end(), binary.begin() + kBinaryVersionOffset);
    return binary;
}

ASMediaBridge::Config ASMediaBridge::makeConfig(const std::string& serial, const std::string& manufacturer,
    const std::string& product, std::uint16_t vendorId, std::uint16_t productId)
{
    Config config {};
    // Layout: serial at 4–19, manufacturer at 24–67, product at 68–115, vendor and product IDs
    // little-endian at 116–119, checksum at 127. For example, product 0x1096 puts 0x96 at 118 and
    // 0x10 at 119.
    putText(config, 4, 16, serial);
    putText(config, 24, 44, manufacturer);
    putText(config, 68, 48, product);
    config[116] = static_cast<std::uint8_t>(vendorId & 0xFF);
    config[117] = static_cast<std::uint8_t>(vendorId >> 8);
    config[118] = static_cast<std::uint8_t>(productId & 0xFF);
    config[119] = static_cast<std::uint8_t>(productId >> 8);
    config[127] = configChecksum(config);
    return config;
}

std::uint8_t ASMediaBridge::configChecksum(const Config& config)
{
    // The checksum sums bytes 4 through 126, leaving out the first four bytes and the checksum
    // byte itself.
    return byteSum(config.data() + 4, 123);
}

ScsiReply ASMediaBridge::execute(const ScsiCommand& command)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ScsiReply reply = run(command);
    // The host takes the device away outside the bridge's lock: unplugging may call back into it.
    std::function<void()> unplug = std::move(m_unplugNow);
    m_unplugNow = nullptr;
    // The pending busy time and unplug are taken and reset under the lock, so each applies to one
    // command only.
    const Talvo::Clock::Duration busy = m_busyNow;
    m_busyNow = Talvo::Clock::Duration::zero();
    lock.unlock();
    if (busy > Talvo::Clock::Duration::zero())
        Talvo::Clock::sleepFor(unplug ? busy / 2 : busy);
    if (unplug)
        unplug();
    return reply;
}

ScsiReply ASMediaBridge::run(const ScsiCommand& command)
{
    m_log.push_back(command);
    // Reads are charged by the requested length and writes by the payload size.
    m_usbTiming.charge(command.direction == kernel::ScsiDirection::FromTargetToInitiator
            ? static_cast<std::size_t>(command.requested)
            : command.dataOut.size());
    if (command.cdb.empty())
        return refused(kIllegalRequest, kInvalidOpcode);
    const std::uint8_t opcode = command.cdb[0];
    const auto failure = m_failures.find(opcode);
    // An injected failure counts down per opcode: failNext(op, 2) fails the next two such commands
    // with a hardware error, then they pass.
    if (failure != m_failures.end() && failure->second > 0) {
        --failure->second;
        return refused(kHardwareError, 0x00);
    }
    switch (opcode) {
    case kReadConfig:
        return readConfig(command);
    case kWriteConfig:
        return writeConfig(command);
    case kWriteFirmware:
        return writeFirmware(command);
    case kReadRegister:
        return readRegister(command);
    default:
        // Opcodes the bridge does not serve go to the attached controller; an empty reply, or no
        // controller, gives invalid opcode.
        if (m_attached) {
            if (std::optional<ScsiReply> reply = m_attached->execute(command))
                return std::move(*reply);
        }
        return refused(kIllegalRequest, kInvalidOpcode);
    }
}

ScsiDisk::Identity ASMediaBridge::diskIdentity() const
{
    ScsiDisk::Identity identity;
    identity.product = "SATA Bridge";
    identity.revision = m_chip.revision;
    // The disk writes the model word high byte first; the bridge sends its identifier low byte first.
    identity.modelId = static_cast<std::uint16_t>((m_chip.identifier >> 8) | (m_chip.identifier << 8));
    return identity;
}

ScsiReply ASMediaBridge::readConfig(const ScsiCommand& command) const
{
    // The CDB's byte 4 gives the length, which must be from 1 to kConfigSize. The reply is further
    // cut to what the host asked for.
    const std::size_t length = command.cdb.size() > 4 ? command.cdb[4] : 0;
    if (length == 0 || length > kConfigSize)
        return refused(kIllegalRequest, kInvalidField);
    std::vector<std::uint8_t> data(m_config.begin(), m_config.begin() + static_cast<std::ptrdiff_t>(length));
    data.resize(std::min<std::size_t>(data.size(), command.requested));
    return ScsiReply::good(std::move(data));
}

ScsiReply ASMediaBridge::writeConfig(const ScsiCommand& command)
{
    const std::size_t length = command.cdb.size() > 4 ? command.cdb[4] : 0;
    // Only a whole block is accepted, with its length both in the CDB and in the payload.
    if (length != kConfigSize || command.dataOut.size() != kConfigSize)
        return refused(kIllegalRequest, kInvalidField);
    Config config;
    std::copy(command.dataOut.begin(), command.dataOut.end(), config.begin());
    // The boot loader ignores a block whose checksum is wrong, so the bridge refuses to store one.
    if (config[127] != configChecksum(config))
        return refused(kIllegalRequest, kInvalidField);
    m_config = config;
    return ScsiReply::good();
}

bool ASMediaBridge::imageAcceptable(const std::vector<std::uint8_t>& image) const
{
    if (image.size() < 4)
        return false;
    // Image layout: a 2-byte little-endian length n, n bytes of binary, a signature byte, a
    // checksum byte over the binary, then four zero bytes on trailing-zero chips. With n = 0x100,
    // the size must be 260, or 264 with trailing zeros.
    const std::size_t n = image[0] | (static_cast<std::size_t>(image[1]) << 8);
    const std::size_t tail = m_chip.trailingZeros ? 4 : 0;
    if (n == 0 || image.size() != n + 4 + tail)
        return false;
    if (image[2 + n] != m_chip.signature || image[3 + n] != byteSum(image.data() + 2, n))
        return false;
    return std::all_of(
        image.begin() + static_cast<std::ptrdiff_t>(4 + n), image.end(), [](std::uint8_t byte) { return byte == 0; });
}

ScsiReply ASMediaBridge::writeFirmware(const ScsiCommand& command)
{
    const std::vector<std::uint8_t>& image = command.dataOut;
    // The busy time applies whether or not the image is accepted.
    m_busyNow = m_firmwareWriteTime;
    // The one-shot unplug fault stores the first half of the image as an incomplete pending flash
    // and schedules the unplug for execute.
    if (m_unplugDuringWrite) {
        m_flashed.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
        m_flashedComplete = false;
        m_flashedPending = true;
        m_unplugNow = std::move(m_unplugDuringWrite);
        m_unplugDuringWrite = nullptr;
        return refused(kHardwareError, kWriteError);
    }
    // A rejected image leaves the previous flash and its pending state untouched.
    if (!imageAcceptable(image))
        return refused(kMediumError, kWriteError);
    m_flashed = image;
    m_flashedComplete = true;
    m_flashedPending = true;
    return ScsiReply::good();
}

ScsiReply ASMediaBridge::readRegister(const ScsiCommand& command) const
{
    if (command.cdb.size() < 5)
        return refused(kIllegalRequest, kInvalidField);
    const std::size_t length = command.cdb[1];
    // The address is big-endian in CDB bytes 3–4 and the length is in byte 1. Bytes outside the
    // version window read as zero.
    const std::size_t address = (static_cast<std::size_t>(command.cdb[3]) << 8) | command.cdb[4];
    if (length == 0 || address + length > kRegisterSpace)
        return refused(kIllegalRequest, kInvalidField);
    std::vector<std::uint8_t> data(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = address + i;
        if (at >= kVersionRegister && at < kVersionRegister + kVersionSize)
            data[i] = m_running[at - kVersionRegister];
    }
    data.resize(std::min<std::size_t>(data.size(), command.requested));
    return ScsiReply::good(std::move(data));
}

void ASMediaBridge::powerUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a flash not yet applied changes anything, and only once per write.
    if (!m_flashedPending)
        return;
    m_flashedPending = false;
    // An image cut short, or one too small to carry a version, leaves the chip without a firmware.
    m_running.fill(0);
    const std::size_t binaryEnd = 2 + (m_flashed.size() >= 2 ? (m_flashed[0] | (m_flashed[1] << 8)) : 0);
    // The version is taken only from a complete image whose binary is long enough to reach the
    // version field; otherwise the running version stays all zero.
    if (m_flashedComplete && binaryEnd >= 2 + kBinaryVersionOffset + kVersionSize) {
        const auto version = m_flashed.begin() + 2 + static_cast<std::ptrdiff_t>(kBinaryVersionOffset);
        std::copy(version, version + kVersionSize, m_running.begin());
    }
}

void ASMediaBridge::failNext(std::uint8_t opcode, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each call replaces the opcode's remaining count, and zero turns the fault off.
    m_failures[opcode] = times;
}

void ASMediaBridge::attach(std::shared_ptr<AttachedController> controller)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attached = std::move(controller);
}

void ASMediaBridge::unplugDuringFirmwareWrite(std::function<void()> unplug)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugDuringWrite = std::move(unplug);
}

void ASMediaBridge::setFirmwareWriteTime(Talvo::Clock::Duration duration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmwareWriteTime = duration;
}

ASMediaBridge::Config ASMediaBridge::config() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

std::vector<std::uint8_t> ASMediaBridge::flashedImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flashed;
}

bool ASMediaBridge::holdsFirmware(const std::vector<std::uint8_t>& binary) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The stored image must pass the chip's checks and carry exactly this binary after its two
    // length bytes.
    return imageAcceptable(m_flashed) && (m_flashed[0] | static_cast<std::size_t>(m_flashed[1]) << 8) == binary.size()
        && std::equal(binary.begin(), binary.end(), m_flashed.begin() + 2);
}

ASMediaBridge::Version ASMediaBridge::runningVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

std::vector<ScsiCommand> ASMediaBridge::commandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers may read it while commands keep arriving.
    return m_log;
}

void ASMediaBridge::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

} // namespace sim
