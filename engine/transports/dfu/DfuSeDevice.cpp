/*
 * Writes a firmware image with DfuSe commands. uploadBinFirmware checks that the device is idle,
 * mass-erases it, then for each chunk sets the address pointer and downloads the data as block 2,
 * and finally aborts to leave download mode. Every command and chunk is a download followed by
 * waitForCommandExecuting, which polls status while the device is busy and then requires
 * download-idle. Poll sleeps follow the device's requested time, capped per wait and by the busy
 * time left. The constructor tries once to bring the device to idle by clearing its status.
 */
#include "DfuSeDevice.h"

#include "Clock.h"
#include "Logging.h"

#include <algorithm>
#include <sstream>

namespace DFU {

namespace {

constexpr uint8_t kEraseCommand = 0x41;
constexpr uint8_t kSetAddressCommand = 0x21;
constexpr uint8_t kCommandBlock = 0;
constexpr uint8_t kDataBlock = 2;

bool isOkIn(const DeviceStatus& status, uint8_t state)
{
    return status.bStatus == 0 && status.bState == state;
}

std::string statusText(const DeviceStatus& status)
{
    return std::to_string(status.bStatus) + " state " + std::to_string(status.bState);
}

std::string hex(uint32_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// A zero poll time skips sleeping; otherwise the wait is the smallest of the request,
// kMaxPollSleep and cap, e.g. a 9000 ms request with 3000 ms of budget left sleeps 3000 ms.
void sleepPollTimeout(uint32_t pollTimeoutMs, std::chrono::milliseconds cap = SeDevice::kMaxPollSleep)
{
    if (pollTimeoutMs == 0)
        return;
    const auto wanted = std::chrono::milliseconds(pollTimeoutMs);
    Talvo::Clock::sleepFor(std::min({ wanted, SeDevice::kMaxPollSleep, cap }));
}

} // namespace

SeDevice::SeDevice(Device device, uint32_t startAddress, uint32_t chunkSize)
    : m_device(std::move(device))
    , m_startAddress(startAddress)
    , m_chunkSize(chunkSize)
{
    // A failure here is only logged; uploadBinFirmware checks for idle again before it erases.
    DeviceStatus status = m_device.getStatus();
    if (isOkIn(status, dfuIDLE))
        return;
    m_device.clearStatus();
    status = m_device.getStatus();
    if (!isOkIn(status, dfuIDLE))
        Talvo::Logging::error() << "Invalid device status " << statusText(status);
}

bool SeDevice::sendCommand(uint8_t command, const uint32_t* address, const char* failure)
{
    // The command byte comes first, then the address least significant byte first, e.g. 0x08000000
    // follows as 00 00 00 08. Without an address only the one command byte is sent, which erase
    // uses for a mass erase.
    uint8_t block[5] = { command, 0, 0, 0, 0 };
    uint16_t length = 1;
    if (address) {
        for (int i = 0; i < 4; ++i)
            block[1 + i] = static_cast<uint8_t>(*address >> (8 * i));
        length = 5;
    }
    if (!m_device.upload(block, length, kCommandBlock)) {
        Talvo::Logging::error() << failure;
        return false;
    }
    return waitForCommandExecuting();
}

bool SeDevice::erase()
{
    return sendCommand(kEraseCommand, nullptr, "Error when send mass erase command");
}

bool SeDevice::erasePage(uint32_t address)
{
    return sendCommand(kEraseCommand, &address, "Error when send erase command");
}

bool SeDevice::setAddress(uint32_t address)
{
    Talvo::Logging::debug() << "SetAddress " << hex(address);
    return sendCommand(kSetAddressCommand, &address, "Error when send setAddr command");
}

bool SeDevice::uploadChunk(const uint8_t* data, uint32_t length)
{
    // Checked here as well because the method is public and a download length is 16 bits.
    if (length > m_chunkSize || length > 0xFFFF)
        return false;
    if (!m_device.upload(data, static_cast<uint16_t>(length), kDataBlock)) {
        Talvo::Logging::error() << "Error when send chunk command";
        return false;
    }
    return waitForCommandExecuting();
}

bool SeDevice::waitForCommandExecuting()
{
    // The first status is read 5 ms after the download, and the busy timer starts only after that
    // read.
    Talvo::Clock::sleepFor(std::chrono::milliseconds(5));
    DeviceStatus status = m_device.getStatus();
    const auto busySince = Talvo::Clock::steadyNow();
    // Only an error-free busy status keeps polling; an error or any other state leaves the loop at
    // once and is judged below.
    while (isOkIn(status, dfuDNBUSY)) {
        const auto busyFor = Talvo::Clock::steadyNow() - busySince;
        if (busyFor >= kMaxBusyWait) {
            Talvo::Logging::error() << "Device still busy after " << kMaxBusyWait.count() << " ms";
            return false;
        }
        // Never sleep past the limit: the last poll comes when it runs out.
        sleepPollTimeout(
            status.bwPollTimeout, std::chrono::duration_cast<std::chrono::milliseconds>(kMaxBusyWait - busyFor));
        status = m_device.getStatus();
    }
    if (isOkIn(status, dfuDNLOAD_IDLE))
        return true;
    Talvo::Logging::error() << "Invalid commad execute status " << statusText(status);
    return false;
}

bool SeDevice::leaveDFU()
{
    if (!m_device.abort()) {
        Talvo::Logging::error() << "Error when sent leave abort.";
        return false;
    }
    const DeviceStatus status = m_device.getStatus();
    if (!isOkIn(status, dfuIDLE)) {
        Talvo::Logging::error() << "Invalid leave execute status " << statusText(status);
        return false;
    }
    // Waits once more for the device's requested poll time, capped at kMaxPollSleep, before
    // reporting success.
    sleepPollTimeout(status.bwPollTimeout);
    return true;
}

bool SeDevice::uploadBinFirmware(const std::vector<uint8_t>& image)
{
    const size_t total = image.size();
    // An empty image reports success without touching the device: it is neither erased nor taken
    // out of DFU.
    if (total == 0)
        return true;
    // A zero chunk would never advance, and a chunk beyond 16 bits cannot be sent as one download.
    if (m_chunkSize == 0 || m_chunkSize > 0xFFFF) {
        Talvo::Logging::error() << "Invalid chunk size " << m_chunkSize;
        return false;
    }
    const DeviceStatus status = m_device.getStatus();
    if (!isOkIn(status, dfuIDLE)) {
        Talvo::Logging::error() << "Invalid device status " << statusText(status) << " when start erase.";
        return false;
    }
    if (!erase())
        return false;
    size_t offset = 0;
    for (;;) {
        // The address pointer is set before every chunk, so each chunk goes to startAddress plus
        // its offset.
        if (!setAddress(m_startAddress + static_cast<uint32_t>(offset)))
            return false;
        // Full chunks until the last one, which takes the rest: a 10000-byte image in 4096-byte
        // chunks sends 4096, 4096 and 1808 bytes at offsets 0, 0x1000 and 0x2000.
        const size_t size = offset + m_chunkSize < total ? m_chunkSize : total - offset;
        Talvo::Logging::debug() << "Sent chunk from " << hex(static_cast<uint32_t>(offset)) << " size " << size;
        if (!uploadChunk(image.data() + offset, static_cast<uint32_t>(size)))
            return false;
        offset += size;
        // The loop ends only here, after the last chunk; the result of leaving DFU becomes the
        // result of the whole upload.
        if (offset >= total)
            return leaveDFU();
    }
}

} // namespace DFU
