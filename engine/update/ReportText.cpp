/*
 * Makes a JSON report serialisable. isValidUtf8 checks each text. readInvalidUtf8AsLatin1 walks
 * the whole value and rewrites invalid strings and member names through deviceTextToJson.
 * serialiseReport runs that walk before dumping.
 */
#include "ReportText.h"

#include "AbstractChipEntryPoint.h"

#include <cstdint>
#include <utility>

namespace Talvo {

namespace {

std::string latin1Form(const std::string& text)
{
    return isValidUtf8(text) ? text : AbstractChipEntryPointPrivate::deviceTextToJson(text);
}

} // namespace

bool isValidUtf8(const std::string& bytes)
{
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80; // bounds of the second byte, which rule out overlong forms,
        std::uint8_t high = 0xBF; // surrogates and code points above U+10FFFF
        // Example: C3 A9 passes, because lead C3 gives length 2 and A9 lies in 80..BF. E0 80 80
        // fails, because after E0 the second byte must be at least A0. C0, C1, F5 to FF and a
        // stray continuation byte all reach the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // A multi-byte sequence cut off by the end of the text counts as invalid.
        if (size - i < length)
            return false;
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

void readInvalidUtf8AsLatin1(nlohmann::json& value)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (!isValidUtf8(text))
            text = AbstractChipEntryPointPrivate::deviceTextToJson(text);
    } else if (value.is_array()) {
        for (nlohmann::json& element : value)
            readInvalidUtf8AsLatin1(element);
    } else if (value.is_object()) {
        // Member names cannot be changed in place, so the object is rebuilt. When two names end up
        // equal after conversion, the member handled later keeps its value.
        nlohmann::json mended = nlohmann::json::object();
        for (auto& member : value.items()) {
            readInvalidUtf8AsLatin1(member.value());
            mended[latin1Form(member.key())] = std::move(member.value());
        }
        value = std::move(mended);
    }
}

std::string serialiseReport(nlohmann::json& report)
{
    readInvalidUtf8AsLatin1(report);
    return report.dump(4, ' ', false);
}

} // namespace Talvo
