#pragma once

#include "AbstractChipEntryPoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// An NXP micro-controller's firmware identity: hardware type, version, major, minor and sub-version.
using NXPVersion = std::array<std::uint8_t, 5>;

// Common part of the drivers that reach an NXP micro-controller directly (as a HID device or in its
// mass-storage bootloader): the stored version, its text and JSON forms, the sub-group its hardware
// type gives, and the "Ver:" tag every NXP firmware image carries.
class AbstractNXPChipEntryPointPrivate : public AbstractChipEntryPointPrivate {
public:
    std::string getFirmwareVersion() override;
    nlohmann::json fillSpecificJSON() override;
    ChipSubGroupType getChipSubGroupType() const override;
    ChipGroupType getChipGroupType() const override;

    virtual bool validateFirmwareAfterCopy(const nlohmann::json& update) const = 0;
    // Reads the version from the device, each driver its own way.
    virtual NXPVersion claimNXP() const = 0;

    // The version of the image's "Ver:" tag; all zero, with found false, when the image has no valid tag.
    static NXPVersion validateFirmware(const std::vector<std::uint8_t>& image, bool* found = nullptr);
    // The five bytes as two upper-case hexadecimal digits each, joined by ".".
    static std::string nxpVersionString(const NXPVersion& version);
    static ChipSubGroupType describeByNXP(const NXPVersion& version);
    // A JSON object with one key per version byte, each value "0x" and two upper-case hexadecimal digits.
    static nlohmann::json versionJSON(const NXPVersion& version, const std::array<const char*, 5>& keys);

    // Refreshes the stored version from the device when the driver can read; true when it is not all zero.
    bool actualizeNXP();

    const NXPVersion& nxpVersion() const { return m_version; }

private:
    NXPVersion m_version {};
};

// Public front of the NXP drivers; built only by the derived drivers.
class AbstractNXPChipEntryPoint : public AbstractChipEntryPoint {
public:
    std::uint8_t getNXPHardwareType() const;
    std::uint8_t getNXPVersion() const;
    std::uint8_t getNXPMajorVersion() const;
    std::uint8_t getNXPMinorVersion() const;
    std::uint8_t getNXPSubVersion() const;

    bool validateFirmwareAfterCopy(const nlohmann::json& update) const;

protected:
    explicit AbstractNXPChipEntryPoint(std::unique_ptr<AbstractNXPChipEntryPointPrivate>&& implementation);

private:
    const AbstractNXPChipEntryPointPrivate& nxp() const;
};

} // namespace Talvo
