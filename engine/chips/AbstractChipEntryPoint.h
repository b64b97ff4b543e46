#pragma once

#include "ChipGroups.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Talvo {

// What a driver can do with its chip.
enum class ChipIOFeatures : std::int32_t {
    None = 0, // the chip cannot be reached
    Read = 1, // identity and version can be read
    Write = 2, // firmware can be written
};

// The outcome of a driver's last update.
enum class ChipUpdateErrorType : std::int32_t {
    NoError = 0,
    ChipInReadOnlyMode = 1,
    JsonInvalidOrEmpty = 2,
    FirmwareInvalidOrEmpty = 3,
    TargetDriveNotAccessible = 4,
    ChipSignatureInvalid = 5,
    WriteConfigurationFailed = 6,
    WriteFirmwareFailed = 7,
    NxpUpdateButtonNotPressed = 8,
    FirmwareCheckCopyFailed = 9,
    OtherError = 10,
};

// The chip's record in the device report: "Device" with identifiers, serials and version, and the
// family's own "Specific" keys when it has any.
using ChipInfoJson = nlohmann::json;

// The implementation side of every chip driver. Each family derives its own state from it.
class AbstractChipEntryPointPrivate {
public:
    AbstractChipEntryPointPrivate() = default;
    AbstractChipEntryPointPrivate(const AbstractChipEntryPointPrivate&) = delete;
    AbstractChipEntryPointPrivate& operator=(const AbstractChipEntryPointPrivate&) = delete;

    virtual ~AbstractChipEntryPointPrivate() = 0;
    virtual bool validateEntryPoint() = 0;
    virtual std::string getFirmwareVersion() = 0;
    virtual std::uint16_t getChipVID() const = 0;
    virtual std::uint16_t getChipPID() const = 0;
    virtual nlohmann::json fillSpecificJSON();
    virtual nlohmann::json fillGeneralJSON();
    virtual ChipInfoJson fillJSON();
    virtual std::vector<ChipIOFeatures> getIOFeatures() const = 0;
    virtual bool update(const nlohmann::json& json) = 0;
    virtual ChipUpdateErrorType updatingErrorCode() const = 0;
    virtual std::string getUsbBridgeSerial() const = 0;
    virtual ChipSubGroupType getChipSubGroupType() const = 0;
    virtual ChipGroupType getChipGroupType() const = 0;

    bool hasFeature(ChipIOFeatures feature) const;

    // The checks an update starts with, in this order: the chip can be written (else ChipInReadOnlyMode)
    // and the update description is an object with keys (else JsonInvalidOrEmpty). On a failure `error`
    // is set, a driver that gives its name in `logName` logs "*** Error - <logName>::update - <why>",
    // and the answer is false.
    static bool acceptsUpdate(
        const nlohmann::json& update, bool writable, ChipUpdateErrorType& error, const char* logName = nullptr);
    enum class EmptyImage { Refused, Passed };
    // The image the description names (see ImageWrapper): none when it names none (JsonInvalidOrEmpty)
    // or when it is empty and empty images are refused (FirmwareInvalidOrEmpty). Sets the error and logs
    // as acceptsUpdate; throws as ImageWrapper does for a key with the wrong kind of value.
    static std::optional<std::vector<std::uint8_t>> updateImage(
        const nlohmann::json& update, EmptyImage empty, ChipUpdateErrorType& error, const char* logName = nullptr);

    // The serial's short form: leading or trailing zero padding around an 8-character core removed.
    static std::string trimSerialTo8Symbols(const std::string& serial);

    // Device texts hold one byte per character; JSON needs UTF-8. Each byte is taken as the Latin-1
    // character it stands for, so ASCII stays as it is and bytes of 0x80 and above stay readable.
    static std::string deviceTextToJson(const std::string& bytes);
};

// The public front of every chip driver: one owned implementation, every call forwarded to it.
class AbstractChipEntryPoint {
public:
    explicit AbstractChipEntryPoint(std::unique_ptr<AbstractChipEntryPointPrivate>&& implementation);
    virtual ~AbstractChipEntryPoint();
    AbstractChipEntryPoint(const AbstractChipEntryPoint&) = delete;
    AbstractChipEntryPoint& operator=(const AbstractChipEntryPoint&) = delete;

    bool validateEntryPoint();
    std::string getFirmwareVersion();
    ChipSubGroupType getChipSubGroupType() const;
    ChipGroupType getChipGroupType() const;
    std::uint16_t getChipVID() const;
    std::uint16_t getChipPID() const;
    bool update(const nlohmann::json& json);
    nlohmann::json fillSpecificJSON();
    nlohmann::json fillGeneralJSON();
    ChipInfoJson fillJSON();
    std::vector<ChipIOFeatures> getIOFeatures() const;
    ChipUpdateErrorType updatingErrorCode() const;

    bool hasFeature(ChipIOFeatures feature) const;
    bool hasInputDataError() const;
    bool hasUpdatingError() const;
    std::string updatingErrorDescription() const;

    static std::string getErrorDescription(const ChipUpdateErrorType& error);

protected:
    AbstractChipEntryPointPrivate& implementation() const { return *m_implementation; }

private:
    std::unique_ptr<AbstractChipEntryPointPrivate> m_implementation;
};

} // namespace Talvo
