/*
 * Reads the identity and naming members of a package's device JSON objects. getVidOrPid turns a
 * hexadecimal text (through readHex) or a JSON integer into a 16-bit identifier. findDescription
 * copies the two name texts into a DeviceDescription whose vendor and product stay empty.
 */
#include "DeviceJsonUtils.h"

#include "JsonChecks.h"

#include <sstream>

namespace Talvo {
namespace DeviceJsonUtils {

namespace {

std::uint16_t readHex(const std::string& text)
{
    // Stream extraction: blanks skipped, "0x" accepted, the longest hexadecimal run taken, the rest
    // ignored; on failure the stream stores 0, on overflow the largest value.
    std::istringstream in(text);
    std::uint16_t number = 0;
    in >> std::hex >> number;
    return number;
}

} // namespace

bool getVidOrPid(const char* key, const nlohmann::json& value, std::uint16_t& result)
{
    try {
        if (!value.is_object())
            return false;
        const auto member = value.find(key);
        if (member == value.end())
            return false;
        if (member->is_string()) {
            const auto& text = member->get_ref<const std::string&>();
            try {
                // The inner catch keeps a stream exception from turning a present text member into
                // a false result; such a text still reads as 0.
                result = text.empty() ? 0 : readHex(text);
            } catch (...) {
                result = 0;
            }
            return true;
        }
        // Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned
        // values. Both casts keep the low 16 bits, so 70000 gives 4464 and -1 gives 0xFFFF.
        if (member->is_number_unsigned()) {
            result = static_cast<std::uint16_t>(member->get<std::uint64_t>());
            return true;
        }
        if (member->is_number_integer()) {
            result = static_cast<std::uint16_t>(member->get<std::int64_t>());
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

DeviceDescription findDescription(const nlohmann::json& device)
{
    DeviceDescription description;
    try {
        // A non-object or an empty object gives four empty texts, which isEmpty reports as not
        // described.
        if (!isNonEmptyObject(device))
            return description;
        if (const std::string* winType = findStringMember(device, "WinType"))
            description.fullName = *winType;
        if (const std::string* unixType = findStringMember(device, "UnixType"))
            description.shortName = *unixType;
    } catch (...) {
        // What was read so far stands.
    }
    return description;
}

} // namespace DeviceJsonUtils
} // namespace Talvo
