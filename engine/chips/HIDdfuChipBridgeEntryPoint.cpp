/*
 * Drives an STM32 reached through a HID device, using the STM32PacketChannel protocol. The
 * sendChunk, recvChunk and takeSessionLock overrides here carry one chunk per 64-byte feature
 * report under the device's session lock. Construction resets the channel and then reads the
 * firmware version and hardware type once; the hub-control subgroup skips both steps. Mode
 * switches go through a separate hub HID device, found by enumeration and kept in m_hub. The
 * update is handed to the STM32 DFU download.
 */
#include "HIDdfuChipBridgeEntryPoint.h"

#include "Clock.h"
#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "Logging.h"
#include "STM32dfuChipBridgeEntryPoint.h"
#include "VendorIds.h"
#include "WideText.h"

#include <algorithm>
#include <future>

namespace Talvo {

namespace {

using Private = HIDdfuChipBridgeEntryPointPrivate;

// False both for a future with no shared state and for one not ready in time; Clock::toReal
// converts the timeout before waiting.
template <class Result> bool completedInTime(std::future<Result>& future, std::chrono::milliseconds timeout)
{
    return future.valid() && future.wait_for(Clock::toReal(timeout)) == std::future_status::ready;
}

} // namespace

Private::HIDdfuChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : m_subGroup(subGroup)
    , m_hid(std::dynamic_pointer_cast<HIDEntryPoint>(device))
{
    // The hub-control device answers no queries.
    if (m_subGroup == ChipSubGroupType::HIDdfu_TrulowControl) {
        m_firmwareVersion = "0.0.1";
        m_hardwareType = 0x10;
        return;
    }
    // reset takes and releases the session lock itself, and its result is ignored, so both queries
    // run even when it fails.
    reset();
    m_firmwareVersion = claimFWVersion();
    m_hardwareType = claimDeviceInfo(m_hardwareType);
}

bool Private::validateEntryPoint()
{
    return m_hid && m_hid->validateEntryPoint();
}

std::string Private::getFirmwareVersion()
{
    return m_firmwareVersion;
}

std::uint16_t Private::getChipVID() const
{
    return m_hid ? m_hid->getVendorID() : 0;
}

std::uint16_t Private::getChipPID() const
{
    return m_hid ? m_hid->getProductID() : 0;
}

nlohmann::json Private::fillSpecificJSON()
{
    return { { "HID_to_STM32_HardwareType", byteToHex(m_hardwareType) } };
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    if (!m_hid)
        return { ChipIOFeatures::None };
    return { ChipIOFeatures::Read, ChipIOFeatures::Write };
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return m_error;
}

std::string Private::getUsbBridgeSerial() const
{
    return m_hid ? narrowToBytes(m_hid->getSerialNumber()) : std::string();
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return ChipSubGroupType::HIDdfu_ASMTrulow;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::HIDDFUbridge;
}

bool Private::writeHID(const std::vector<std::uint8_t>& report)
{
    if (!m_hid)
        return false;
    std::future<HIDFeatureReportProvider::SetResult> sent = m_hid->setFeatureReportAsync(report, maxSetRequestTimeout);
    // The && keeps get() from being called on a future that timed out; a completed set still fails
    // when its flag reports failure.
    return completedInTime(sent, maxSetRequestTimeout) && sent.get().second;
}

std::vector<std::uint8_t> Private::readHID(std::size_t length)
{
    if (!m_hid)
        return {};
    std::future<HIDFeatureReportProvider::GetResult> received
        = m_hid->getFeatureReportAsync(std::vector<std::uint8_t>(length, 0), maxGetRequestTimeout);
    if (!completedInTime(received, maxGetRequestTimeout))
        return {};
    HIDFeatureReportProvider::GetResult result = received.get();
    // A completed read whose flag reports failure yields an empty vector, the same as a timeout.
    return result.second ? std::move(result.first) : std::vector<std::uint8_t>();
}

bool Private::sendChunk(const std::uint8_t* data, std::size_t n, ChunkType type)
{
    // Layout is a zero byte, then a length counting itself and the type byte, then the type, then
    // the data. For example, 10 data bytes give length 12, the type at index 2 and the data at
    // indices 3 to 12.
    n = std::min(n, kMaxChunkData);
    std::vector<std::uint8_t> report(kReportSize + 1, 0);
    report[1] = static_cast<std::uint8_t>(n + 2);
    report[2] = static_cast<std::uint8_t>(type);
    std::copy_n(data, n, report.begin() + 3);
    return writeHID(report);
}

STM32PacketChannel::Chunk Private::recvChunk()
{
    Chunk chunk;
    const std::vector<std::uint8_t> bytes = readHID(kReportSize);
    // A length byte shorter than the header, or longer than what arrived, is a failed receive.
    if (bytes.size() < 2 || bytes[0] < 2 || bytes[0] > bytes.size())
        return chunk;
    chunk.type = static_cast<ChunkType>(bytes[1]);
    // The reply has no leading zero byte: a length of 5 puts the type at index 1 and three data
    // bytes at indices 2 to 4.
    chunk.data.assign(bytes.begin() + 2, bytes.begin() + bytes[0]);
    return chunk;
}

STM32PacketChannel::SessionHold Private::takeSessionLock()
{
    if (!m_hid || !m_hid->lockSession(static_cast<std::uint32_t>(maxSessionLockTimeout.count())))
        return nullptr;
    // Released on every path of the exchange, so a failed one does not shut other processes out.
    const std::shared_ptr<HIDEntryPoint> hid = m_hid;
    // The deleter keeps its own copy of the shared pointer, so the device outlives the hold even
    // if m_hid is replaced.
    return SessionHold(hid.get(), [hid](void*) { hid->unlockSession(); });
}

bool Private::reset()
{
    const SessionHold hold = takeSessionLock();
    if (!hold)
        return false;
    // A header-only TransportError chunk with length 2; the lock stays held until writeHID
    // returns.
    std::vector<std::uint8_t> report(kReportSize, 0);
    report[1] = 0x02;
    report[2] = static_cast<std::uint8_t>(ChunkType::TransportError);
    return writeHID(report);
}

bool Private::findHubHID()
{
    // The first hub device that opens is kept, so later switches reuse it without enumerating
    // again.
    for (const HIDInfo& info : HIDEnumerator::enumerate(MirraneVendorId, kHubProductId)) {
        auto hub = std::make_shared<HIDEntryPoint>(info.path, IEntryPoint::AccessMode(3), IEntryPoint::ShareMode(1));
        if (hub->open(false)) {
            m_hub = std::move(hub);
            return true;
        }
    }
    return false;
}

bool Private::switchMode(Mode mode)
{
    if (!m_hub && !findHubHID()) {
        Logging::error() << "switchMode: The HUB HID can not been found.";
        return false;
    }
    const std::vector<std::uint8_t> report { 'S', 'T', 'M', ' ',
        mode == Mode::Update ? std::uint8_t(0x01) : std::uint8_t(0x02), 0x00 };
    const bool sent = m_hub->sendOutputReport(report);
    // The pause also follows a failed send; the result is still that of the send.
    if (mode == Mode::Update)
        Clock::sleepFor(std::chrono::seconds(1));
    return sent;
}

bool Private::update(const nlohmann::json& json)
{
    // Passes whether writing is allowed, the STM32 preparation step and the flash start; the
    // download records its failure reason in m_error.
    return STM32dfuChipBridgeEntryPointPrivate::download(json, hasFeature(ChipIOFeatures::Write),
        &STM32dfuChipBridgeEntryPointPrivate::preparedStm32Device, STM32dfuChipBridgeEntryPointPrivate::kFlashStart,
        m_error);
}

HIDdfuChipBridgeEntryPoint::HIDdfuChipBridgeEntryPoint(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device)
    : AbstractChipEntryPoint(std::make_unique<Private>(subGroup, std::move(device)))
{
}

Private& HIDdfuChipBridgeEntryPoint::stm32() const
{
    // Relies on the constructor always installing this class as the implementation.
    return static_cast<Private&>(implementation());
}

bool HIDdfuChipBridgeEntryPoint::switchToUpdateMode()
{
    return stm32().switchMode(Private::Mode::Update);
}

bool HIDdfuChipBridgeEntryPoint::switchToNormalMode()
{
    return stm32().switchMode(Private::Mode::Normal);
}

} // namespace Talvo
