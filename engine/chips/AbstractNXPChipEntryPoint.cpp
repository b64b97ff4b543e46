/*
 * Decodes and presents an NXP micro-controller's five-byte version: validateFirmware pulls it from
 * the "Ver:" tag of an image, actualizeNXP fetches it from the device through the family's
 * claimNXP into the one stored copy, and the text, JSON, sub-group and public getters all read
 * that stored copy. Before the first refresh the stored version is all zero.
 */
#include "AbstractNXPChipEntryPoint.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace Talvo {

namespace {

using Private = AbstractNXPChipEntryPointPrivate;

// The expression backtracks exponentially on long runs of hexadecimal digits, and the text comes from a
// device or a package; a real tag is at most 20 characters long.
constexpr std::size_t kMaxTagLength = 32;

const std::regex& tagExpression()
{
    static const std::regex expression(
        "Ver:([0-9A-F]{1,2})+-([0-9A-F]{1,2})+.([0-9A-F]{1,2})+.([0-9A-F]{1,2})+.([0-9A-F]{1,2})+",
        std::regex::ECMAScript);
    return expression;
}

std::string hexByte(std::uint8_t value, const char* format)
{
    char text[8];
    // The buffer holds "0x" and two digits for any byte with room to spare; a negative length from
    // snprintf gives an empty string.
    const int length = std::snprintf(text, sizeof text, format, value);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

NXPVersion Private::validateFirmware(const std::vector<std::uint8_t>& image, bool* found)
{
    NXPVersion version {};
    // found is cleared first, so that each early return below reports that no tag was found.
    if (found != nullptr)
        *found = false;
    static const std::uint8_t kTag[] = { 'V', 'e', 'r', ':' };
    static const std::uint8_t kLineEnd[] = { 0x0A, 0x0D };
    const auto start = std::search(image.begin(), image.end(), std::begin(kTag), std::end(kTag));
    if (start == image.end())
        return version;
    // The tag must end in the byte pair 0x0A 0x0D; the text taken runs from the "V" of the tag up
    // to, but not including, that pair.
    const auto end = std::search(start, image.end(), std::begin(kLineEnd), std::end(kLineEnd));
    if (end == image.end() || static_cast<std::size_t>(end - start) > kMaxTagLength)
        return version;
    const std::string text(start, end);
    std::smatch groups;
    // regex_match needs the whole text to match, so anything after the last group on the same line
    // rejects the tag.
    if (!std::regex_match(text, groups, tagExpression()))
        return version;
    for (std::size_t i = 0; i < version.size(); ++i)
        version[i] = static_cast<std::uint8_t>(std::stoul(groups[i + 1].str(), nullptr, 16) & 0xFF);
    if (found != nullptr)
        *found = true;
    return version;
}

std::string Private::nxpVersionString(const NXPVersion& version)
{
    std::string text;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i != 0)
            text += '.';
        // Example: {0x0A, 0x01, 0x02, 0x03, 0x04} gives "0A.01.02.03.04".
        text += hexByte(version[i], "%02X");
    }
    return text;
}

ChipSubGroupType Private::describeByNXP(const NXPVersion& version)
{
    static const ChipSubGroupType kByType[] = {
        ChipSubGroupType::NXP_PaironDock, // 6
        ChipSubGroupType::NXP_GrelmRAIDPro, // 7
        ChipSubGroupType::None, // 8
        ChipSubGroupType::NXP_Wexamb, // 9
        ChipSubGroupType::NXP_Stoven, // 10
        ChipSubGroupType::NXP_GrelmShuttle, // 11
        ChipSubGroupType::NXP_PirelkHDD, // 12
        ChipSubGroupType::NXP_ASMediaBridgeQuib, // 13
    };
    // The shift makes hardware type 6 entry 0; the subtraction wraps in eight bits, so types below
    // 6 land at 250 or more and fall to None, as do types above 13. Example: type 9 gives entry 3,
    // NXP_Wexamb; type 5 gives 255, None.
    const auto index = static_cast<std::uint8_t>(version[0] - 6);
    return index < std::size(kByType) ? kByType[index] : ChipSubGroupType::None;
}

bool Private::actualizeNXP()
{
    // Without the Read feature the stored version is left untouched and false comes back.
    if (!hasFeature(ChipIOFeatures::Read))
        return false;
    m_version = claimNXP();
    // The device's answer is stored even when it is all zero, and false then comes back.
    return std::any_of(m_version.begin(), m_version.end(), [](std::uint8_t byte) { return byte != 0; });
}

std::string Private::getFirmwareVersion()
{
    return nxpVersionString(m_version);
}

nlohmann::json Private::versionJSON(const NXPVersion& version, const std::array<const char*, 5>& keys)
{
    nlohmann::json specific = nlohmann::json::object();
    for (std::size_t i = 0; i < version.size(); ++i)
        specific[keys[i]] = hexByte(version[i], "0x%02X");
    return specific;
}

nlohmann::json Private::fillSpecificJSON()
{
    return versionJSON(
        m_version, { "NXP_HardwareType", "NXP_Version", "NXP_MajorVersion", "NXP_MinorVersion", "NXP_SubVersion" });
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return describeByNXP(m_version);
}

ChipGroupType Private::getChipGroupType() const
{
    return ChipGroupType::NXP;
}

AbstractNXPChipEntryPoint::AbstractNXPChipEntryPoint(std::unique_ptr<AbstractNXPChipEntryPointPrivate>&& implementation)
    : AbstractChipEntryPoint(std::move(implementation))
{
}

const AbstractNXPChipEntryPointPrivate& AbstractNXPChipEntryPoint::nxp() const
{
    // The cast holds because the only constructor takes an AbstractNXPChipEntryPointPrivate.
    return static_cast<const AbstractNXPChipEntryPointPrivate&>(implementation());
}

std::uint8_t AbstractNXPChipEntryPoint::getNXPHardwareType() const
{
    return nxp().nxpVersion()[0];
}

std::uint8_t AbstractNXPChipEntryPoint::getNXPVersion() const
{
    return nxp().nxpVersion()[1];
}

std::uint8_t AbstractNXPChipEntryPoint::getNXPMajorVersion() const
{
    return nxp().nxpVersion()[2];
}

std::uint8_t AbstractNXPChipEntryPoint::getNXPMinorVersion() const
{
    return nxp().nxpVersion()[3];
}

std::uint8_t AbstractNXPChipEntryPoint::getNXPSubVersion() const
{
    return nxp().nxpVersion()[4];
}

bool AbstractNXPChipEntryPoint::validateFirmwareAfterCopy(const nlohmann::json& update) const
{
    return nxp().validateFirmwareAfterCopy(update);
}

} // namespace Talvo
