/*
 * Shared driver logic: the report every chip gives (a "Device" object built from the family
 * getters, plus an optional "Specific" object), the common entry checks of an update and of its
 * image, and the public front whose calls all go to one owned implementation. Families override
 * the pure getters; fillJSON calls fillGeneralJSON and then fillSpecificJSON, and the error
 * helpers classify whatever code updatingErrorCode last reports.
 */
#include "AbstractChipEntryPoint.h"

#include "ImageWrapper.h"
#include "Logging.h"
#include "StringUtilities.h"

#include <algorithm>
#include <stdexcept>

namespace Talvo {

// A pure virtual destructor still needs a body, because every derived destructor calls it.
AbstractChipEntryPointPrivate::~AbstractChipEntryPointPrivate() = default;

// Default for families with no keys of their own; fillJSON drops an empty object, so their report
// has no "Specific".
nlohmann::json AbstractChipEntryPointPrivate::fillSpecificJSON()
{
    return nlohmann::json::object();
}

std::string AbstractChipEntryPointPrivate::trimSerialTo8Symbols(const std::string& serial)
{
    constexpr std::size_t kShort = 8;
    const std::size_t n = serial.size();
    // Eight characters or fewer need no trimming, and this return also keeps end() - kShort from
    // going before begin().
    if (n <= kShort)
        return serial;
    // Examples: "00000000ABCD1234" has only zeros before its last 8 characters and gives
    // "ABCD1234"; "ABCD123400000" has only zeros after its first 8 and also gives "ABCD1234";
    // "1200000034" matches neither and comes back whole. The leading test runs first, so an
    // all-zero serial keeps its last eight zeros.
    const auto isZero = [](char c) { return c == '0'; };
    if (std::all_of(serial.begin(), serial.end() - kShort, isZero))
        return serial.substr(n - kShort);
    if (std::all_of(serial.begin() + kShort, serial.end(), isZero))
        return serial.substr(0, kShort);
    return serial;
}

std::string AbstractChipEntryPointPrivate::deviceTextToJson(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x7F are the same in UTF-8; a higher byte becomes two bytes, so 0xE9 gives
        // 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

nlohmann::json AbstractChipEntryPointPrivate::fillGeneralJSON()
{
    // The serial and its short form both pass through deviceTextToJson below, so a serial holding
    // bytes above 0x7F still gives valid JSON strings.
    const std::string serial = getUsbBridgeSerial();
    const std::string shortSerial = trimSerialTo8Symbols(serial);
    // The family getters may talk to the device; they run in this order.
    const std::uint16_t vid = getChipVID();
    const std::uint16_t pid = getChipPID();
    const std::string version = getFirmwareVersion();

    nlohmann::json device = nlohmann::json::object();
    // VID and PID are stored as hexadecimal text, not as numbers.
    device["VID"] = StringUtilities::valueToHexStr(vid);
    device["PID"] = StringUtilities::valueToHexStr(pid);
    device["USBBridgeSerial"] = deviceTextToJson(serial);
    device["USBBridgeSerialTrim8Symbols"] = deviceTextToJson(shortSerial);
    device["FirmwareVersion"] = deviceTextToJson(version);
    nlohmann::json general = nlohmann::json::object();
    general["Device"] = std::move(device);
    return general;
}

ChipInfoJson AbstractChipEntryPointPrivate::fillJSON()
{
    ChipInfoJson info = fillGeneralJSON();
    nlohmann::json specific = fillSpecificJSON();
    // Only null or an empty object or array is left out; any other value, a scalar included, is
    // stored under "Specific".
    if (specific.is_null() || ((specific.is_object() || specific.is_array()) && specific.empty()))
        return info;
    info["Specific"] = std::move(specific);
    return info;
}

bool AbstractChipEntryPointPrivate::hasFeature(ChipIOFeatures feature) const
{
    // getIOFeatures is asked again on every query; nothing is cached.
    const std::vector<ChipIOFeatures> features = getIOFeatures();
    return std::find(features.begin(), features.end(), feature) != features.end();
}

namespace {

bool refuseUpdate(ChipUpdateErrorType code, ChipUpdateErrorType& error, const char* logName, const char* why)
{
    // A null logName still sets the code and refuses, only without a log line.
    if (logName != nullptr)
        Logging::error() << "*** Error - " << logName << "::update - " << why;
    error = code;
    return false;
}

} // namespace

bool AbstractChipEntryPointPrivate::acceptsUpdate(
    const nlohmann::json& update, bool writable, ChipUpdateErrorType& error, const char* logName)
{
    if (!writable)
        return refuseUpdate(ChipUpdateErrorType::ChipInReadOnlyMode, error, logName, "chip hasn't write feature");
    // Null and an empty object or array count as empty; a non-empty array or any scalar passes
    // this check and is refused by the next one, with the same code but a different log text.
    if (update.is_null() || ((update.is_object() || update.is_array()) && update.empty()))
        return refuseUpdate(ChipUpdateErrorType::JsonInvalidOrEmpty, error, logName, "json is empty");
    if (!update.is_object())
        return refuseUpdate(ChipUpdateErrorType::JsonInvalidOrEmpty, error, logName, "json is not an object");
    return true;
}

std::optional<std::vector<std::uint8_t>> AbstractChipEntryPointPrivate::updateImage(
    const nlohmann::json& update, EmptyImage empty, ChipUpdateErrorType& error, const char* logName)
{
    ImageWrapper wrapper(update);
    if (!wrapper.isJsonValidForImage()) {
        refuseUpdate(
            ChipUpdateErrorType::JsonInvalidOrEmpty, error, logName, "json doesn't contain bin or memory bin key");
        return std::nullopt;
    }
    const std::vector<std::uint8_t>& image = wrapper.getImage();
    // With EmptyImage::Passed an empty image comes back as a present but empty vector, which
    // callers must tell apart from std::nullopt themselves.
    if (empty == EmptyImage::Refused && image.empty()) {
        refuseUpdate(ChipUpdateErrorType::FirmwareInvalidOrEmpty, error, logName, "firmware image is empty");
        return std::nullopt;
    }
    // The optional is built from a const reference, so the bytes are copied out before the wrapper
    // goes out of scope.
    return image;
}

AbstractChipEntryPoint::AbstractChipEntryPoint(std::unique_ptr<AbstractChipEntryPointPrivate>&& implementation)
    : m_implementation(std::move(implementation))
{
    // Because of this throw, every forwarding method below can dereference m_implementation
    // without a check.
    if (!m_implementation)
        throw std::invalid_argument("AbstractChipEntryPoint needs an implementation");
}

AbstractChipEntryPoint::~AbstractChipEntryPoint() = default;

bool AbstractChipEntryPoint::validateEntryPoint()
{
    return m_implementation->validateEntryPoint();
}

std::string AbstractChipEntryPoint::getFirmwareVersion()
{
    return m_implementation->getFirmwareVersion();
}

ChipSubGroupType AbstractChipEntryPoint::getChipSubGroupType() const
{
    return m_implementation->getChipSubGroupType();
}

ChipGroupType AbstractChipEntryPoint::getChipGroupType() const
{
    return m_implementation->getChipGroupType();
}

std::uint16_t AbstractChipEntryPoint::getChipVID() const
{
    return m_implementation->getChipVID();
}

std::uint16_t AbstractChipEntryPoint::getChipPID() const
{
    return m_implementation->getChipPID();
}

bool AbstractChipEntryPoint::update(const nlohmann::json& json)
{
    return m_implementation->update(json);
}

nlohmann::json AbstractChipEntryPoint::fillSpecificJSON()
{
    return m_implementation->fillSpecificJSON();
}

nlohmann::json AbstractChipEntryPoint::fillGeneralJSON()
{
    return m_implementation->fillGeneralJSON();
}

ChipInfoJson AbstractChipEntryPoint::fillJSON()
{
    return m_implementation->fillJSON();
}

std::vector<ChipIOFeatures> AbstractChipEntryPoint::getIOFeatures() const
{
    return m_implementation->getIOFeatures();
}

ChipUpdateErrorType AbstractChipEntryPoint::updatingErrorCode() const
{
    return m_implementation->updatingErrorCode();
}

bool AbstractChipEntryPoint::hasFeature(ChipIOFeatures feature) const
{
    return m_implementation->hasFeature(feature);
}

bool AbstractChipEntryPoint::hasInputDataError() const
{
    // NoError and OtherError reach the default both here and in hasUpdatingError, so neither
    // predicate is true for them.
    switch (updatingErrorCode()) {
    case ChipUpdateErrorType::JsonInvalidOrEmpty:
    case ChipUpdateErrorType::FirmwareInvalidOrEmpty:
        return true;
    default:
        return false;
    }
}

bool AbstractChipEntryPoint::hasUpdatingError() const
{
    switch (updatingErrorCode()) {
    case ChipUpdateErrorType::ChipInReadOnlyMode:
    case ChipUpdateErrorType::TargetDriveNotAccessible:
    case ChipUpdateErrorType::ChipSignatureInvalid:
    case ChipUpdateErrorType::WriteConfigurationFailed:
    case ChipUpdateErrorType::WriteFirmwareFailed:
    case ChipUpdateErrorType::NxpUpdateButtonNotPressed:
    case ChipUpdateErrorType::FirmwareCheckCopyFailed:
        return true;
    default:
        return false;
    }
}

std::string AbstractChipEntryPoint::updatingErrorDescription() const
{
    return getErrorDescription(updatingErrorCode());
}

std::string AbstractChipEntryPoint::getErrorDescription(const ChipUpdateErrorType& error)
{
    // NoError, OtherError and any unlisted value give an empty string.
    switch (error) {
    case ChipUpdateErrorType::ChipInReadOnlyMode:
        return "Chip in read only mode.";
    case ChipUpdateErrorType::JsonInvalidOrEmpty:
        return "JSON invalid or empty";
    case ChipUpdateErrorType::FirmwareInvalidOrEmpty:
        return "Firmware invalid or empty.";
    case ChipUpdateErrorType::TargetDriveNotAccessible:
        return "Target drive is not access.";
    case ChipUpdateErrorType::ChipSignatureInvalid:
        return "Chip signature invalid or empty.";
    case ChipUpdateErrorType::WriteConfigurationFailed:
        return "Write configuration failed.";
    case ChipUpdateErrorType::WriteFirmwareFailed:
        return "Write firmware failed";
    case ChipUpdateErrorType::NxpUpdateButtonNotPressed:
        return "NXP update button not pressed";
    case ChipUpdateErrorType::FirmwareCheckCopyFailed:
        return "Firmware check copy after write failed";
    default:
        return std::string();
    }
}

} // namespace Talvo
