/*
 * Drives a USB-to-SATA bridge chip family through SCSI pass-through commands sent via the
 * connected drive. At construction it reads the chip's configuration block into a cached byte
 * array; the getters and the JSON export read fields from that cache at fixed offsets, falling
 * back to the drive's own identity when the read fails. An update runs acceptsUpdate and
 * updateImage, copies the cache, applies "Specific" JSON overrides, generates a serial when none
 * is given and the stored one is blank, then hands off to updateDeviceFirmware. That method
 * checksums and writes the configuration first, then writes the framed firmware image, recording
 * the outcome in m_error. The public class reaches all of this through the Private implementation
 * held by its base.
 */
#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"

#include "CommandBlock.h"
#include "Logging.h"
#include "StringUtilities.h"
#include "WideText.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

namespace Talvo {

namespace {

using Private = AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate;
using Config = Private::EepromConfigData;

// Data phases of the pass-through.
constexpr int kDataIn = 0;
// The integer phases are cast to SCSICommandType inside send, so their values must match that
// enum's numbering.
constexpr int kDataOut = 1;
constexpr int kNoData = 4;

// Must cover byte indices 32 to 37, which inquiry reads for the revision and chip id.
constexpr std::uint8_t kInquiryLength = 38;
constexpr std::uint16_t kVersionRegister = 0x07F0;
// Six raw bytes, each printed as two hex digits by getFirmwareVersion.
constexpr std::uint8_t kVersionLength = 6;
// The image carries its binary's length in 16 bits.
constexpr std::size_t kMaxBinarySize = 0xFFFF;

// Formats one byte as "0x" plus two uppercase hex digits, for example 5 becomes "0x05".
std::string byteToHexStr(std::uint8_t value)
{
    char text[8];
    const int length = std::snprintf(text, sizeof text, "0x%02X", value);
    // The format always yields exactly four characters for a byte; any other length, meaning a
    // formatting failure, gives an empty string.
    return length == 4 ? std::string(text, 4) : std::string();
}

// A JSON integer or hexadecimal text (an unreadable text reads as 0); false for the kinds that leave a
// field unchanged.
bool readOverrideValue(const nlohmann::json& value, std::uint64_t& result)
{
    // Floating-point, boolean, null, array and object values fall through to false, so the caller
    // skips the field.
    if (value.is_number_integer()) {
        // Negative integers wrap as they do in an unsigned field.
        result = value.is_number_unsigned() ? value.get<std::uint64_t>()
                                            : static_cast<std::uint64_t>(value.get<std::int64_t>());
        return true;
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        try {
            // Parsed as base 16 even without a prefix, so "10" gives 16; stoull also accepts a
            // leading "0x", stops at the first non-hex character ("12zz" gives 0x12), and throws
            // on no digits or overflow, which the catch turns into 0.
            result = text.empty() ? 0 : std::stoull(text, nullptr, 16);
        } catch (...) {
            result = 0;
        }
        return true;
    }
    return false;
}

} // namespace

// Little-endian: bytes 0x34 then 0x12 at offset give 0x1234; offset + 1 must lie inside bytes.
std::uint16_t Config::word(std::size_t offset) const
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void Config::setWord(std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Stops at the first 0x00 or 0xFF within size bytes, so both act as terminators; bytes "AB", 0xFF,
// "C" read back as "AB".
std::string Config::text(std::size_t offset, std::size_t size) const
{
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto end = std::find_if(begin, begin + static_cast<std::ptrdiff_t>(size),
        [](std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
    return std::string(begin, end);
}

// Pads the whole field with 0xFF before copying, so a short text is terminated the way text()
// expects, and a longer one is cut to size bytes.
void Config::setText(std::size_t offset, std::size_t size, const std::string& text)
{
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, 0xFF);
    std::copy_n(text.begin(), std::min(size, text.size()), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// m_passthrough is built from the member m_drive, since the parameter drive is empty after the
// move.
Private::AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate(
    ChipSubGroupType subGroup, std::shared_ptr<AbstractDriveEntryPoint> drive)
    : m_subGroup(subGroup)
    , m_drive(std::move(drive))
    , m_passthrough(m_drive)
{
    // Fills m_config before any getter can read it; on a drive access error m_config keeps its
    // default-constructed bytes.
    actualizeEEPROM();
}

bool Private::getConnectedDriveAccessError() const
{
    return !m_drive || !m_drive->validateEntryPoint();
}

bool Private::send(int type, std::uint64_t length, const std::vector<std::uint8_t>& cdb, std::uint8_t* buffer) const
{
    return m_passthrough.sendCommand(static_cast<SCSICommandType>(type), length, cdb, buffer);
}

void Private::actualizeEEPROM()
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - ASMedia::actualizeEEPROM - connectedDrive access error";
        return;
    }
    const std::pair<bool, Config> read = retrieveEEPROM();
    if (read.first) {
        m_config = read.second;
        return;
    }
    // Without the block the drive's own identity stands in for it.
    Config fallback;
    fallback.setWord(Config::kVendorIdOffset, m_drive->getVendorID());
    fallback.setWord(Config::kProductIdOffset, m_drive->getProductID());
    const auto put = [&fallback](std::size_t offset, std::size_t size, const std::string& text) {
        std::copy_n(
            text.begin(), std::min(size, text.size()), fallback.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    put(Config::kSerialOffset, Config::kSerialSize, narrowToBytes(m_drive->getSerialNumber()));
    put(Config::kManufacturerOffset, Config::kManufacturerSize, narrowToBytes(m_drive->getVendorName()));
    put(Config::kProductOffset, Config::kProductSize, narrowToBytes(m_drive->getProductName()));
    m_config = fallback;
}

std::pair<bool, Config> Private::retrieveEEPROM() const
{
    Config read;
    // The length travels as one byte, so Config::kSize must fit in 0 to 255; the buffer is
    // returned even on failure, and callers use it only when first is true.
    const bool ok = readConfigInEEPROM(static_cast<std::uint8_t>(Config::kSize), read.bytes.data());
    if (!ok)
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::retrieveEEPROM failed!";
    return { ok, read };
}

bool Private::validateEntryPoint()
{
    if (getConnectedDriveAccessError())
        return false;
    // Performs a live read on each call and discards the data, so m_config is not refreshed here.
    return retrieveEEPROM().first;
}

std::vector<std::uint32_t> Private::inquiry() const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::inquiry - connectedDrive "
                            "access error.";
        return {};
    }
    std::vector<std::uint8_t> answer(kInquiryLength, 0);
    // Standard SCSI INQUIRY: opcode 0x12 with the allocation length in byte 4.
    if (!send(kDataIn, kInquiryLength, commandBlock({ 0x12, 0x00, 0x00, 0x00, kInquiryLength }), answer.data())) {
        Logging::error()
            << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::inquiry - can't send command";
        return {};
    }
    // Bytes 36 and 37 form a little-endian chip id; only the four listed values are accepted, and
    // any other makes inquiry report an empty vector.
    const std::uint16_t chip = static_cast<std::uint16_t>(answer[36] | (answer[37] << 8));
    if (chip != 0x1307 && chip != 0x2105 && chip != 0x2360 && chip != 0xFFFF)
        return {};
    // Bytes 32 to 35 form a little-endian 32-bit revision, returned as the single element of the
    // vector.
    const std::uint32_t revision = static_cast<std::uint32_t>(answer[32])
        | (static_cast<std::uint32_t>(answer[33]) << 8) | (static_cast<std::uint32_t>(answer[34]) << 16)
        | (static_cast<std::uint32_t>(answer[35]) << 24);
    return { revision };
}

bool Private::readConfigInEEPROM(std::uint8_t length, std::uint8_t* buffer) const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::readConfigInEEPROM - "
                            "connectedDrive access error";
        return false;
    }
    // The same one-byte length goes both into the command block and to the pass-through.
    return send(kDataIn, length, commandBlock({ 0xE0, 0x00, 0x00, 0x00, length }), buffer);
}

bool Private::writeConfigurationInEEPROM(std::uint8_t length, std::uint8_t* buffer) const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::"
                            "writeConfigurationInEEPROM - connectedDrive access error";
        return false;
    }
    return send(kDataOut, length, commandBlock({ 0xE1, 0x00, 0x00, 0x00, length }), buffer);
}

bool Private::writeFirmwareInEEPROM(std::size_t size, std::uint8_t* buffer) const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::writeFirmwareInEEPROM - "
                            "connectedDrive access error";
        return false;
    }
    // The command block carries only the opcode; the image size goes to the pass-through as the
    // data-out length.
    return send(kDataOut, size, commandBlock({ 0xE3 }), buffer);
}

bool Private::readRegister(std::uint16_t address, std::uint8_t length, std::uint8_t* buffer) const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - ASMedia::AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::readRegister - "
                            "connectedDrive access error";
        return false;
    }
    // The register address goes big-endian into bytes 3 and 4 of the block, with the length in
    // byte 1; 0x07F0 becomes high 0x07, low 0xF0.
    const auto high = static_cast<std::uint8_t>(address >> 8);
    const auto low = static_cast<std::uint8_t>(address & 0xFF);
    return send(kDataIn, length, commandBlock({ 0xE4, length, 0x00, high, low }), buffer);
}

bool Private::cpuReset() const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - ASMedia::cpuReset - connectedDrive access error";
        return false;
    }
    // No data phase, so length 0 and no buffer; disconnect sends the same opcode with 0x01 in byte
    // 1.
    return send(kNoData, 0, commandBlock({ 0xE8 }), nullptr);
}

bool Private::disconnect() const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::disconnect - "
                            "connectedDrive access error.";
        return false;
    }
    return send(kNoData, 0, commandBlock({ 0xE8, 0x01 }), nullptr);
}

bool Private::unMountDisk() const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - ASMedia::unMountDisk - connectedDrive access error.";
        return false;
    }
    return m_drive->unMountDisk();
}

std::string Private::getFirmwareVersion()
{
    std::uint8_t version[kVersionLength] = {};
    // readRegister performs the drive access check, so none is repeated here.
    if (!readRegister(kVersionRegister, kVersionLength, version)) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::getFirmwareVersion - "
                            "readRegister(deviceInfo, readAddress, readLen, buf)";
        return std::string();
    }
    char text[32];
    // Bytes 12 34 56 01 02 03 print as "123456.01.02.03", fifteen characters, well inside the
    // 32-byte buffer.
    const int length = std::snprintf(text, sizeof text, "%02X%02X%02X.%02X.%02X.%02X", version[0], version[1],
        version[2], version[3], version[4], version[5]);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::uint16_t Private::getChipVID() const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::getChipVID - "
                            "connectedDrive access error";
        return 0;
    }
    return m_drive->getVendorID();
}

std::uint16_t Private::getChipPID() const
{
    if (getConnectedDriveAccessError()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::getChipPID - "
                            "connectedDrive access error";
        return 0;
    }
    return m_drive->getProductID();
}

nlohmann::json Private::fillSpecificJSON()
{
    nlohmann::json specific = nlohmann::json::object();
    // Keys match those read by applyConfigurationOverrides, so this output can be passed back as
    // the "Specific" object of an update; all values come from the cache with no device I/O.
    specific["EEPROM_SerialNumber"] = deviceTextToJson(m_config.text(Config::kSerialOffset, Config::kSerialSize));
    specific["EEPROM_ManufacturerName"]
        = deviceTextToJson(m_config.text(Config::kManufacturerOffset, Config::kManufacturerSize));
    specific["EEPROM_ProductName"] = deviceTextToJson(m_config.text(Config::kProductOffset, Config::kProductSize));
    specific["EEPROM_VendorId"] = StringUtilities::valueToHexStr(m_config.word(Config::kVendorIdOffset));
    specific["EEPROM_ProductId"] = StringUtilities::valueToHexStr(m_config.word(Config::kProductIdOffset));
    specific["EEPROM_DeviceRevision"] = StringUtilities::valueToHexStr(m_config.word(Config::kDeviceRevisionOffset));
    specific["EEPROM_LangId"] = StringUtilities::valueToHexStr(m_config.word(Config::kLangIdOffset));
    specific["EEPROM_H_USB_S"] = byteToHexStr(m_config.bytes[Config::kHostUsbOffset]);
    specific["EEPROM_PowerMode"] = byteToHexStr(m_config.bytes[Config::kPowerModeOffset]);
    specific["EEPROM_ConfigurationSignature"] = byteToHexStr(m_config.bytes[Config::kSignatureOffset]);
    return specific;
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    // Each call sends a live inquiry; an unrecognised chip or failed command yields None.
    if (inquiry().empty())
        return { ChipIOFeatures::None };
    // ASMRecovery is limited to reading, which makes update reject it through hasFeature.
    if (m_subGroup == ChipSubGroupType::ASMRecovery)
        return { ChipIOFeatures::Read };
    return { ChipIOFeatures::Read, ChipIOFeatures::Write };
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return m_error;
}

std::string Private::getUsbBridgeSerial() const
{
    if (!m_drive)
        return std::string();
    // The EEPROM serial wins only when it equals the drive's serial or that serial reversed; drive
    // "DCBA" with EEPROM "ABCD" returns "ABCD", otherwise the drive's serial is returned.
    const std::string eeprom = m_config.text(Config::kSerialOffset, Config::kSerialSize);
    const std::string drive = narrowToBytes(m_drive->getSerialNumber());
    const std::string reversed(drive.rbegin(), drive.rend());
    if (eeprom == drive || eeprom == reversed)
        return eeprom;
    return drive;
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return m_subGroup;
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::ASMediaUSBtoSATAbridge;
}

std::uint8_t Private::calcFirmwareSignature(ChipSubGroupType subGroup)
{
    switch (subGroup) {
    case ChipSubGroupType::ASM1051:
    case ChipSubGroupType::ASM1051E:
        return 0x5A;
    case ChipSubGroupType::ASM1053:
    case ChipSubGroupType::Quib:
    case ChipSubGroupType::Quib_NewChipSet:
        return 0x4B;
    case ChipSubGroupType::ASM1153:
    case ChipSubGroupType::ASM1153E:
    case ChipSubGroupType::ASMYskra:
    case ChipSubGroupType::ASMTamsel:
    case ChipSubGroupType::ASMQuorrin:
        return 0x3C;
    case ChipSubGroupType::ASM235CM:
    case ChipSubGroupType::ASM225CM:
    case ChipSubGroupType::ASMPirelkHDD:
        return 0x1E;
    case ChipSubGroupType::ASM1156R:
    case ChipSubGroupType::ASM1352R:
        return 0x2D;
    // Zero marks a sub-group without a known signature; updateDeviceFirmware rejects it.
    default:
        return 0x00;
    }
}

// Sums the bytes from the serial offset up to, but not including, the checksum byte, modulo 256:
// bytes 0x80 and 0x90 give 0x110, stored as 0x10.
std::uint8_t Private::calcConfigurationCheckSum(const EepromConfigData& config)
{
    const auto begin = config.bytes.begin() + static_cast<std::ptrdiff_t>(Config::kSerialOffset);
    const auto end = config.bytes.begin() + static_cast<std::ptrdiff_t>(Config::kChecksumOffset);
    return static_cast<std::uint8_t>(std::accumulate(begin, end, 0u));
}

std::vector<std::uint8_t> Private::generateFirmwareImage(
    const std::vector<std::uint8_t>& binary, std::uint8_t chipSignature, bool fourZeros)
{
    if (binary.empty()) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::generateFirmwareImage - "
                            "input binary data is empty!";
        return {};
    }
    // A longer binary would be announced with a truncated length and leave a corrupt firmware behind.
    if (binary.size() > kMaxBinarySize) {
        Logging::error() << "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::generateFirmwareImage - "
                            "input binary data is larger than 65535 bytes!";
        return {};
    }
    // Layout: two-byte little-endian length, the binary, the signature, an 8-bit sum of the
    // binary, then optionally four zero bytes; the reserve of 8 covers those extras.
    std::vector<std::uint8_t> image;
    image.reserve(binary.size() + 8);
    image.push_back(static_cast<std::uint8_t>(binary.size() & 0xFF));
    image.push_back(static_cast<std::uint8_t>((binary.size() >> 8) & 0xFF));
    image.insert(image.end(), binary.begin(), binary.end());
    image.push_back(chipSignature);
    // For binary 01 02 FF and signature S the image is 03 00 01 02 FF S 02, since 0x102 truncates
    // to 0x02.
    image.push_back(static_cast<std::uint8_t>(std::accumulate(binary.begin(), binary.end(), 0u)));
    if (fourZeros)
        image.insert(image.end(), 4, 0x00);
    return image;
}

bool Private::applyConfigurationOverrides(const nlohmann::json& specific, EepromConfigData& config)
{
    struct TextField {
        const char* key;
        std::size_t offset;
        std::size_t size;
    };
    static const TextField kTexts[] = {
        { "EEPROM_SerialNumber", Config::kSerialOffset, Config::kSerialSize },
        { "EEPROM_ManufacturerName", Config::kManufacturerOffset, Config::kManufacturerSize },
        { "EEPROM_ProductName", Config::kProductOffset, Config::kProductSize },
    };
    struct NumberField {
        const char* key;
        std::size_t offset;
        bool word;
    };
    static const NumberField kNumbers[] = {
        { "EEPROM_VendorId", Config::kVendorIdOffset, true },
        { "EEPROM_ProductId", Config::kProductIdOffset, true },
        { "EEPROM_DeviceRevision", Config::kDeviceRevisionOffset, true },
        { "EEPROM_LangId", Config::kLangIdOffset, true },
        { "EEPROM_H_USB_S", Config::kHostUsbOffset, false },
        { "EEPROM_PowerMode", Config::kPowerModeOffset, false },
        { "EEPROM_ConfigurationSignature", Config::kSignatureOffset, false },
    };

    bool serialGiven = false;
    // A non-object leaves config untouched and reports no serial.
    if (!specific.is_object())
        return serialGiven;
    // Each key names a distinct field, so the order of members does not matter; unknown keys are
    // skipped.
    for (const auto& member : specific.items()) {
        const std::string& key = member.key();
        const nlohmann::json& value = member.value();
        const auto text = std::find_if(
            std::begin(kTexts), std::end(kTexts), [&key](const TextField& field) { return key == field.key; });
        if (text != std::end(kTexts)) {
            if (!value.is_string())
                continue;
            // The serial counts as given whenever its key holds a string, even one rejected below,
            // which stops update from generating a serial.
            if (text->offset == Config::kSerialOffset)
                serialGiven = true;
            const std::string& given = value.get_ref<const std::string&>();
            // Empty or oversized texts are ignored rather than truncated, leaving the field as it
            // was.
            if (!given.empty() && given.size() <= text->size)
                config.setText(text->offset, text->size, given);
            continue;
        }
        const auto number = std::find_if(
            std::begin(kNumbers), std::end(kNumbers), [&key](const NumberField& field) { return key == field.key; });
        if (number == std::end(kNumbers))
            continue;
        std::uint64_t read = 0;
        if (!readOverrideValue(value, read))
            continue;
        // Values are masked to the field width, so -1 stores 0xFFFF in a word or 0xFF in a byte.
        if (number->word)
            config.setWord(number->offset, static_cast<std::uint16_t>(read & 0xFFFF));
        else
            config.bytes[number->offset] = static_cast<std::uint8_t>(read & 0xFF);
    }
    return serialGiven;
}

void Private::generateSerialNumber(EepromConfigData& config)
{
    // The token string is implementation-defined and may throw if unsupported; update's catch
    // turns that into false.
    std::random_device device("/dev/urandom");
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> digit(0, 15);
    for (std::size_t i = 0; i < Config::kSerialSize; ++i)
        config.bytes[Config::kSerialOffset + i] = static_cast<std::uint8_t>("0123456789ABCDEF"[digit(generator)]);
    std::fill_n(config.bytes.begin() + static_cast<std::ptrdiff_t>(Config::kSerialTailOffset), 4, 0xFF);
}

bool Private::update(const nlohmann::json& json)
{
    try {
        constexpr const char* kLogName = "AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate";
        if (!acceptsUpdate(json, hasFeature(ChipIOFeatures::Write), m_error, kLogName))
            return false;
        const std::optional<std::vector<std::uint8_t>> binary
            = updateImage(json, EmptyImage::Passed, m_error, kLogName);
        if (!binary)
            return false;

        // Overrides go to a copy, so m_config keeps the constructor-time values even after a
        // successful write.
        EepromConfigData config = m_config;
        const auto specific = json.find("Specific");
        const bool serialGiven = specific != json.end() && applyConfigurationOverrides(*specific, config);
        const auto serialBegin = config.bytes.begin() + static_cast<std::ptrdiff_t>(Config::kSerialOffset);
        // A serial made only of 0x00 or 0xFF bytes reads as empty through text(), hence the
        // generation below.
        const bool serialBlank
            = std::all_of(serialBegin, serialBegin + static_cast<std::ptrdiff_t>(Config::kSerialSize),
                [](std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
        if (!serialGiven && serialBlank)
            generateSerialNumber(config);
        return updateDeviceFirmware(*binary, config);
    } catch (...) {
        return false;
    }
}

bool Private::updateDeviceFirmware(const std::vector<std::uint8_t>& binary, EepromConfigData config)
{
    if (getConnectedDriveAccessError()) {
        m_error = ChipUpdateErrorType::TargetDriveNotAccessible;
        Logging::error() << "*** Error - ASMedia::updateDeviceFirmware - connectedDrive access error";
        return false;
    }
    Logging::debug() << "Please wait about 10 sec..";
    const std::uint8_t signature = calcFirmwareSignature(m_subGroup);
    if (signature == 0) {
        m_error = ChipUpdateErrorType::ChipSignatureInvalid;
        Logging::error() << "*** Error - ASMedia::updateDeviceFirmware(const std::vector<unsigned char> &binaryData) - "
                            "firmSignature is 0x0";
        return false;
    }
    // Only the two Quib sub-groups get four trailing zero bytes in the image.
    const bool fourZeros = m_subGroup == ChipSubGroupType::Quib || m_subGroup == ChipSubGroupType::Quib_NewChipSet;
    std::vector<std::uint8_t> image = generateFirmwareImage(binary, signature, fourZeros);
    if (image.empty()) {
        m_error = ChipUpdateErrorType::FirmwareInvalidOrEmpty;
        Logging::error() << "*** Error - ASMedia::updateDeviceFirmware(const std::vector<unsigned char> &binaryData) - "
                            "generateFirmwareImage(binaryData, firmSignature) is empty";
        return false;
    }
    Logging::debug() << "generateFirmwareImage(binaryData, firmSignature) => OK";

    // Computed after all overrides and serial generation so the checksum covers the bytes actually
    // written.
    config.bytes[Config::kChecksumOffset] = calcConfigurationCheckSum(config);
    // Configuration is written before firmware; if the firmware write then fails, the new
    // configuration stays in the EEPROM.
    if (!writeConfigurationInEEPROM(static_cast<std::uint8_t>(Config::kSize), config.bytes.data())) {
        m_error = ChipUpdateErrorType::WriteConfigurationFailed;
        Logging::error() << "*** Error - ASMedia::updateDeviceFirmware(const std::wstring firmwareFileName) - Write "
                            "configuration: Access to connectedDrive EEPROM failed ! ***";
        return false;
    }
    Logging::debug() << "writeConfigurationInEEPROM(configSize, (unsigned char *) &configData) => OK";

    if (!writeFirmwareInEEPROM(image.size(), image.data())) {
        m_error = ChipUpdateErrorType::WriteFirmwareFailed;
        Logging::error() << "*** Error - ASMedia::updateDeviceFirmware(const std::wstring firmwareFileName) - Write "
                            "firmware: Access to connectedDrive EEPROM failed ! ***";
        return false;
    }
    Logging::debug() << "writeFirmwareInEEPROM(fileSize, binaryData) => OK";
    // NoError is set only after both writes succeed; each earlier failure leaves its own code.
    m_error = ChipUpdateErrorType::NoError;
    return true;
}

AbstractASMediaUSBtoSATAbridgeChipEntryPoint::AbstractASMediaUSBtoSATAbridgeChipEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
    : AbstractChipEntryPoint(std::make_unique<Private>(subGroup, drive))
{
}

AbstractASMediaUSBtoSATAbridgeChipEntryPoint::AbstractASMediaUSBtoSATAbridgeChipEntryPoint(
    std::unique_ptr<Private>&& implementation)
    : AbstractChipEntryPoint(std::move(implementation))
{
}

// Every getter below reads this cache with no device I/O, so values reflect the read at
// construction.
const Config& AbstractASMediaUSBtoSATAbridgeChipEntryPoint::config() const
{
    // Both constructors hand the base an implementation of this family.
    return static_cast<const Private&>(implementation()).configuration();
}

std::string AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getSerialNumber() const
{
    return config().text(Config::kSerialOffset, Config::kSerialSize);
}

std::string AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getManufacturerName() const
{
    return config().text(Config::kManufacturerOffset, Config::kManufacturerSize);
}

std::string AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getProductName() const
{
    return config().text(Config::kProductOffset, Config::kProductSize);
}

std::uint16_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getVendorId() const
{
    return config().word(Config::kVendorIdOffset);
}

std::uint16_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getProductId() const
{
    return config().word(Config::kProductIdOffset);
}

std::uint16_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getDeviceRevision() const
{
    return config().word(Config::kDeviceRevisionOffset);
}

std::uint16_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getLangId() const
{
    return config().word(Config::kLangIdOffset);
}

std::uint8_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getHostUSB() const
{
    return config().bytes[Config::kHostUsbOffset];
}

std::uint8_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getPowerMode() const
{
    return config().bytes[Config::kPowerModeOffset];
}

std::uint8_t AbstractASMediaUSBtoSATAbridgeChipEntryPoint::getConfigurationSignature() const
{
    return config().bytes[Config::kSignatureOffset];
}

} // namespace Talvo
