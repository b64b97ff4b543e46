/*
 * Reads the version and serial number of an NXP controller in HID mode through feature reports.
 * claimNXP and getUsbBridgeSerial each hold the session lock through SessionGuard, send a
 * set-feature request, wait for it, then fetch a get-feature reply for the same report and return
 * an empty result on any timeout or malformed reply. No update is possible here: update fails, the
 * error code is always OtherError and validateFirmwareAfterCopy accepts anything.
 */
#include "NXP_HID_ChipEntryPoint.h"

#include "Clock.h"
#include "VendorIds.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace Talvo {

namespace {

using Private = NXP_HID_ChipEntryPointPrivate;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kVersionWait = 500ms;
constexpr std::chrono::milliseconds kSerialWait = 200ms;
// Pause between sending the serial request and reading its reply, taken while the lock is held;
// the version exchange has none.
constexpr std::chrono::milliseconds kSerialPause = 350ms;
constexpr std::size_t kVersionReplySize = 7;
constexpr std::size_t kSerialReplySize = 17;
// The one model whose newer firmware sends its serial number in reading order.
constexpr std::uint16_t kInOrderSerialProduct = 0x10C8;

// Holds the device's session lock for one exchange and gives it back on every way out, so a late or
// failed reply never shuts other processes out for the rest of the handle's life.
class SessionGuard {
public:
    SessionGuard(HIDEntryPoint& device, std::chrono::milliseconds timeout)
        : m_device(device)
        , m_locked(device.lockSession(static_cast<std::uint32_t>(timeout.count())))
    {
    }
    ~SessionGuard()
    {
        if (m_locked)
            m_device.unlockSession();
    }
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

    bool locked() const { return m_locked; }

private:
    HIDEntryPoint& m_device;
    bool m_locked;
};

// False for a future without shared state as well as for one not ready within the wait, which
// Clock::toReal converts before waiting.
template <class T> bool readyWithin(std::future<T>& future, std::chrono::milliseconds wait)
{
    return future.valid() && future.wait_for(Clock::toReal(wait)) == std::future_status::ready;
}

bool sendsSerialInOrder(std::uint16_t vendorId, std::uint16_t productId, const NXPVersion& version)
{
    if (vendorId != TalvoVendorId || productId != kInOrderSerialProduct)
        return false;
    // For this product, version elements {x, 1, 0, 0, 4} give true and {x, 1, 0, 0, 3} give false,
    // so only the latter serial is reversed.
    return version[1] > 1 || version[2] != 0 || version[3] != 0 || version[4] > 3;
}

} // namespace

Private::NXP_HID_ChipEntryPointPrivate(const std::shared_ptr<IEntryPoint>& device)
    : m_device(std::dynamic_pointer_cast<HIDEntryPoint>(device))
{
    // Runs once the HID cast is done; when it fails m_device is null and every method returns an
    // empty or default result.
    actualizeNXP();
}

bool Private::validateEntryPoint()
{
    return m_device && m_device->validateEntryPoint();
}

std::uint16_t Private::getChipVID() const
{
    return m_device ? m_device->getVendorID() : 0;
}

std::uint16_t Private::getChipPID() const
{
    return m_device ? m_device->getProductID() : 0;
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    if (m_device && m_device->validateEntryPoint())
        return { ChipIOFeatures::Read };
    return { ChipIOFeatures::None };
}

bool Private::update(const nlohmann::json&)
{
    return false;
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return ChipUpdateErrorType::OtherError;
}

bool Private::validateFirmwareAfterCopy(const nlohmann::json&) const
{
    return true;
}

NXPVersion Private::claimNXP() const
{
    NXPVersion version {};
    if (!m_device)
        return version;
    // The same bytes serve as set request and as the get-feature report, and a valid reply echoes
    // them as its first two bytes.
    const std::vector<std::uint8_t> request { 0x03, 0x01 };
    const SessionGuard guard(*m_device, kVersionWait);
    if (!guard.locked())
        return version;
    std::future<HIDFeatureReportProvider::SetResult> sent = m_device->setFeatureReportAsync(request, kVersionWait);
    if (!readyWithin(sent, kVersionWait))
        return version;
    std::future<HIDFeatureReportProvider::GetResult> received = m_device->getFeatureReportAsync(request, kVersionWait);
    if (!readyWithin(received, kVersionWait))
        return version;
    const HIDFeatureReportProvider::GetResult reply = received.get();
    const std::vector<std::uint8_t>& bytes = reply.first;
    if (!reply.second || bytes.size() < kVersionReplySize || bytes[0] != 0x03 || bytes[1] != 0x01)
        return version;
    // Bytes 2 to 6 fill the first five version elements: a reply 03 01 a b c d e gives a, b, c, d,
    // e.
    std::copy(bytes.begin() + 2, bytes.begin() + kVersionReplySize, version.begin());
    return version;
}

std::string Private::getUsbBridgeSerial() const
{
    if (!m_device)
        return std::string();
    const std::vector<std::uint8_t> request { 0x08 };
    const SessionGuard guard(*m_device, kSerialWait);
    if (!guard.locked())
        return std::string();
    std::future<HIDFeatureReportProvider::SetResult> sent = m_device->setFeatureReportAsync(request, kSerialWait);
    if (!readyWithin(sent, kSerialWait))
        return std::string();
    Clock::sleepFor(kSerialPause);
    std::future<HIDFeatureReportProvider::GetResult> received = m_device->getFeatureReportAsync(request, kSerialWait);
    if (!readyWithin(received, kSerialWait))
        return std::string();
    const HIDFeatureReportProvider::GetResult reply = received.get();
    const std::vector<std::uint8_t>& bytes = reply.first;
    if (!reply.second || bytes.size() < kSerialReplySize)
        return std::string();
    // The serial starts after the report byte and ends at the first 0x00 or 0xFF, or at the
    // reply's end; 08 'C' 'B' 'A' 00 gives "CBA".
    const auto end
        = std::find_if(bytes.begin() + 1, bytes.end(), [](std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
    std::string serial(bytes.begin() + 1, end);
    // Other devices send the serial backwards, so "CBA" becomes "ABC"; the check uses the version
    // nxpVersion() reports.
    if (!sendsSerialInOrder(m_device->getVendorID(), m_device->getProductID(), nxpVersion()))
        std::reverse(serial.begin(), serial.end());
    return serial;
}

NXP_HID_ChipEntryPoint::NXP_HID_ChipEntryPoint(const std::shared_ptr<IEntryPoint>& device)
    : AbstractNXPChipEntryPoint(std::make_unique<NXP_HID_ChipEntryPointPrivate>(device))
{
}

NXP_HID_ChipEntryPoint::NXP_HID_ChipEntryPoint(std::unique_ptr<NXP_HID_ChipEntryPointPrivate>&& implementation)
    : AbstractNXPChipEntryPoint(std::move(implementation))
{
}

} // namespace Talvo
