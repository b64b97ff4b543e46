/*
 * Drives the STM32's flash update through its I2C system bootloader, tunnelled over the drive
 * bridge. Construction reads the version and hardware type at the application address. switchMode
 * in Update sends the packet-protocol reset, moves m_i2cAddress to the bootloader address and
 * restarts the chip, so later bootloader calls go to that address. updateFirmware then runs info,
 * a mass erase and one writeMemory per block from kFlashStart; each bootloader command is a code
 * byte plus its complement, answered by an ACK byte. Each locked call takes and releases the
 * drive's session lock on its own, so no lock spans the whole update.
 */
#include "SCSItoSTM32ChipBridgeEntryPoint.h"

#include "Clock.h"
#include "Logging.h"

#include <array>
#include <cstdio>
#include <exception>

namespace Talvo {

namespace {

using Private = SCSItoSTM32ChipBridgeEntryPointPrivate;

// Bootloader command codes; sendUpdateCommand sends each one followed by its complement.
constexpr std::uint8_t kGet = 0x00;
constexpr std::uint8_t kGetVersion = 0x01;
constexpr std::uint8_t kWriteMemory = 0x31;
constexpr std::uint8_t kErase = 0x44;
constexpr std::uint8_t kSync = 0x7F;
// Length of the GET reply, which info reads in a single transfer before the closing ACK.
constexpr std::size_t kGetReplySize = 13;

// A reset answer passes only when its first byte is this and its second byte is below
// kResetStatusLimit.
constexpr std::uint8_t kResetAnswer = 0x05;
constexpr std::uint8_t kResetStatusLimit = 0x10;

// Builds space-separated upper-case hex pairs: bytes 0x01 0xAB give "01 AB". Two digits plus the
// terminator fit in pair.
std::string hexDump(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (i != 0)
            text += ' ';
        text += pair;
    }
    return text;
}

// Pads the 32-bit address to sixteen hex digits, so kFlashStart prints as 0x0000000008000000.
std::string addressText(std::uint32_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(address));
    return text;
}

} // namespace

// If the device is not an AbstractDriveEntryPoint, the cast yields a null drive, and the base then
// reports no IO features. claimIdentity runs here, while m_i2cAddress is still the application
// address.
Private::SCSItoSTM32ChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : STM32I2CTunnel(std::dynamic_pointer_cast<AbstractDriveEntryPoint>(device), kApplicationAddress)
    , m_subGroup(subGroup)
{
    claimIdentity();
}

std::size_t Private::blockSize() const
{
    // Both sizes are multiples of 4. Block starts therefore stay aligned for writeMemory, and a
    // full block's count byte N-1 still fits in one byte.
    return m_subGroup == ChipSubGroupType::STM32_ASMediaBridgeTamsel2 ? 248 : 252;
}

std::uint8_t Private::bootloaderAddress() const
{
    return m_subGroup == ChipSubGroupType::STM32_ASMediaBridgeTamsel2 ? 0x5D : 0x3B;
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return ChipSubGroupType::ASMTamsel;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::SCSItoSTM32bridge;
}

bool Private::reset()
{
    // The hold releases the lock on every return below.
    const SessionHold hold = takeSessionLock();
    if (!hold)
        return false;
    // Goes out as one packet-protocol chunk, framed as 04 00 04 01: the length 4 including the
    // header, type Whole, then the two bytes.
    std::uint8_t packet[] = { 0x04, 0x01 };
    if (!sendChunk(packet, sizeof packet, ChunkType::Whole)) {
        Logging::error() << "reset: Error sent reset command";
        return false;
    }
    const std::vector<std::uint8_t> answer = recvPacket();
    if (answer.size() != 2) {
        Logging::error() << "reset: Error received reset answer. Received len " << answer.size();
        return false;
    }
    // Example: the answer 05 0F passes; 05 10 and 06 00 both fail.
    if (answer[0] != kResetAnswer || answer[1] >= kResetStatusLimit) {
        Logging::error() << "reset: Error received reset answer. Answer [" << static_cast<int>(answer[0]) << "]["
                         << static_cast<int>(answer[1]) << "]";
        return false;
    }
    return true;
}

bool Private::switchMode(Mode mode)
{
    if (mode == Mode::Update) {
        // The reset goes to the application address, because the address has not moved yet. The
        // address moves to the bootloader whatever reset returns.
        reset();
        m_i2cAddress = bootloaderAddress();
    } else {
        // Normal mode points later I2C calls back at the application address.
        m_i2cAddress = kApplicationAddress;
    }
    const bool sent = sendModeSwitch(mode);
    // The STM32 restarts into its bootloader whatever the command reported.
    if (mode == Mode::Update)
        Clock::sleepFor(std::chrono::seconds(1));
    return sent;
}

bool Private::sendUpdateCommand(std::uint8_t code)
{
    // Example: GET_VERSION goes out as 01 FE.
    std::uint8_t frame[] = { code, static_cast<std::uint8_t>(code ^ 0xFF) };
    if (!writeI2C(frame, sizeof frame))
        return false;
    // With zero seconds, one failed read ends the wait; only BUSY answers are read again.
    return getAckTimeout(0);
}

// Reads one reply byte at a time. A failed read is retried only while seconds is non-zero and its
// window has not run out. BUSY bytes are read again until kBusyBound, whatever seconds is. Only
// ACK gives true; NACK fails quietly, and any other byte fails with an error.
bool Private::getAckTimeout(int seconds)
{
    // Both bounds run on the steady clock: a wall clock set back would stretch them.
    const auto start = Clock::steadyNow();
    const auto window = std::chrono::seconds(seconds);
    std::uint8_t reply = 0xFF;
    bool read = false;
    for (;;) {
        std::uint8_t byte = 0;
        read = readI2C(&byte, 1);
        const auto elapsed = Clock::steadyNow() - start;
        if (!read) {
            if (seconds != 0 && elapsed < window)
                continue;
            break;
        }
        reply = byte;
        if (reply != kBusy)
            break;
        // A BUSY that outlasts the bound is treated as a failed read.
        if (elapsed >= kBusyBound) {
            read = false;
            break;
        }
    }
    bool result = false;
    if (!read)
        Logging::error() << "getAck: error";
    else if (reply == kAck)
        result = true;
    else if (reply != kNack)
        Logging::error() << "getAck: unknown response byte";
    // 0xFF is logged when no byte was read.
    Logging::debug() << "getAck: response byte = " << byteToHex(reply);
    return result;
}

bool Private::info()
{
    const SessionHold hold = takeSessionLock();
    if (!hold)
        return false;
    // The version is optional: an unacknowledged GET_VERSION skips it. A version byte read without
    // its following ACK, however, fails the whole call.
    if (sendUpdateCommand(kGetVersion)) {
        std::uint8_t version = 0;
        if (readI2C(&version, 1) && !getAckTimeout(0))
            return false;
        Logging::debug() << "Bootloader version: " << byteToHex(version);
    }
    if (!sendUpdateCommand(kGet))
        return false;
    // Zero-filled, so a failed read logs zeros.
    std::array<std::uint8_t, kGetReplySize> capabilities {};
    const bool result = readI2C(capabilities.data(), capabilities.size()) && getAckTimeout(0);
    Logging::debug() << "Capabilities: " << hexDump(capabilities.data(), capabilities.size());
    return result;
}

bool Private::eraseMemory()
{
    const SessionHold hold = takeSessionLock();
    if (!hold || !sendUpdateCommand(kErase))
        return false;
    // Global mass erase and its checksum.
    std::uint8_t parameters[] = { 0xFF, 0xFF, 0x00 };
    // The checksum 0x00 is 0xFF XOR 0xFF.
    if (!writeI2C(parameters, sizeof parameters))
        return false;
    // A mass erase can answer BUSY for a long time; getAckTimeout keeps reading through it up to
    // kBusyBound.
    return getAckTimeout(0);
}

bool Private::writeMemory(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    const SessionHold hold = takeSessionLock();
    if (!hold)
        return false;
    // Rejects empty, oversized or unaligned writes before anything is sent.
    if (data == nullptr || length == 0) {
        Logging::error() << "writeMemory: No data to write, doing nothing";
        return false;
    }
    if (length > blockSize()) {
        Logging::error() << "writeMemory: Write length limited at " << blockSize() << " bytes";
        return false;
    }
    if (address % 4 != 0) {
        Logging::error() << "writeMemory: Write address must be 4 bytes aligned";
        return false;
    }
    if (!sendUpdateCommand(kWriteMemory)) {
        Logging::error() << "writeMemory: Failed to init write operation";
        return false;
    }
    // The start address goes big-endian with an XOR checksum: 0x08000000 is sent as 08 00 00 00
    // 08.
    std::uint8_t addressFrame[5] = { static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0 };
    addressFrame[4] = addressFrame[0] ^ addressFrame[1] ^ addressFrame[2] ^ addressFrame[3];
    if (!writeI2C(addressFrame, sizeof addressFrame)) {
        Logging::error() << "writeMemory: Failed to send start address";
        return false;
    }
    if (!getAckTimeout(0)) {
        Logging::error() << "writeMemory: Failed to get ACK code";
        return false;
    }
    // Rounds the length up to a multiple of 4. The frame is the count n-1, n data bytes padded
    // with 0xFF, then the XOR of all of these. Example: 250 bytes give n 252 and a 254-byte frame
    // starting FB.
    const std::size_t n = (length + 3) / 4 * 4;
    std::vector<std::uint8_t> frame(n + 2, 0xFF);
    frame[0] = static_cast<std::uint8_t>(n - 1);
    std::copy(data, data + length, frame.begin() + 1);
    std::uint8_t checksum = 0;
    // The checksum covers frame[0] through frame[n], that is, the count byte and every data and
    // pad byte.
    for (std::size_t i = 0; i <= n; ++i)
        checksum ^= frame[i];
    frame[n + 1] = checksum;
    if (!writeI2C(frame.data(), frame.size())) {
        Logging::error() << "writeMemory: Failed to write data";
        return false;
    }
    // The one-second window lets failed reads be retried while the flash write completes.
    if (!getAckTimeout(1)) {
        Logging::error() << "writeMemory: Failed to get ACK code on writing buffer";
        return false;
    }
    return true;
}

bool Private::init()
{
    const SessionHold hold = takeSessionLock();
    if (!hold)
        return false;
    // Sent from a copy: the constant itself lies in read-only memory, which the kernel extension refuses.
    std::uint8_t sync = kSync;
    std::uint8_t reply = 0;
    // The first SYNC must be written and answered. The second exchange needs only its write to
    // succeed; its reply is read and dropped.
    if (!writeI2C(&sync, 1) || !readI2C(&reply, 1))
        return false;
    const bool written = writeI2C(&sync, 1);
    readI2C(&reply, 1);
    return written;
}

bool Private::update(const nlohmann::json& json)
{
    // Any exception ends with OtherError and false.
    try {
        return updateFirmware(json);
    } catch (const std::exception& error) {
        Logging::error() << "Exception: " << error.what();
    } catch (...) {
    }
    m_error = ChipUpdateErrorType::OtherError;
    return false;
}

bool Private::updateFirmware(const nlohmann::json& json)
{
    // acceptsUpdate and updateImage set m_error themselves when they refuse.
    if (!acceptsUpdate(json, hasFeature(ChipIOFeatures::Write), m_error))
        return false;
    const std::optional<std::vector<std::uint8_t>> found = updateImage(json, EmptyImage::Refused, m_error);
    if (!found)
        return false;
    const std::vector<std::uint8_t>& image = *found;
    // info, eraseMemory and writeMemory each take the session lock on their own.
    if (!info()) {
        Logging::error() << "update: Issue while trying to get info of the device";
        m_error = ChipUpdateErrorType::WriteFirmwareFailed;
        return false;
    }
    if (!eraseMemory()) {
        Logging::error() << "update: Issue while mass erasing MCU FW";
        m_error = ChipUpdateErrorType::WriteFirmwareFailed;
        return false;
    }
    std::uint32_t address = kFlashStart;
    // Example with a 600-byte image and 252-byte blocks: 252 bytes at 0x08000000, 252 at
    // 0x080000FC, then 96 at 0x080001F8.
    for (std::size_t offset = 0; offset < image.size();) {
        const std::size_t length = std::min(blockSize(), image.size() - offset);
        const std::vector<std::uint8_t> block(image.begin() + static_cast<std::ptrdiff_t>(offset),
            image.begin() + static_cast<std::ptrdiff_t>(offset + length));
        if (!writeMemory(address, block.data(), block.size())) {
            Logging::error() << "update: Issue while writing at address {" << addressText(address) << "}";
            m_error = ChipUpdateErrorType::WriteFirmwareFailed;
            return false;
        }
        offset += length;
        address += static_cast<std::uint32_t>(length);
    }
    m_error = ChipUpdateErrorType::NoError;
    return true;
}

// Installs a Private, which is what lets stm32 cast implementation back to that type.
SCSItoSTM32ChipBridgeEntryPoint::SCSItoSTM32ChipBridgeEntryPoint(
    ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : AbstractChipEntryPoint(std::make_unique<Private>(subGroup, std::move(device)))
{
}

Private& SCSItoSTM32ChipBridgeEntryPoint::stm32() const
{
    return static_cast<Private&>(implementation());
}

bool SCSItoSTM32ChipBridgeEntryPoint::switchToUpdateMode()
{
    return stm32().switchMode(Private::Mode::Update);
}

bool SCSItoSTM32ChipBridgeEntryPoint::switchToNormalMode()
{
    return stm32().switchMode(Private::Mode::Normal);
}

} // namespace Talvo
