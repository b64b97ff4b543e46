#include "StoredEventText.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <json/json.h>

#include "TelemetryUtils.h"

namespace Telemetry {

namespace {

// Deeper texts are rare enough to take the parsing path.
constexpr int kMaxDepth = 64;

// Characters the writer puts into a string as they are.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain {};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Checks that a text is exactly what our JSON writer makes of the value the reader gets from it, so that
// splicing the text gives the same bytes as parsing and writing it again. Anything in doubt is refused.
class WriterForm {
public:
    explicit WriterForm(std::string_view text)
        : s(text)
    {
    }

    // The text is one object and nothing more; `member(key, text)` is called for each of its members in order,
    // with the key without quotes (never holding an escape) and the member's whole text.
    template <class OnMember> bool topObject(OnMember&& member)
    {
        if (s.empty() || s[0] != '{')
            return false;
        i = 1;
        if (i < s.size() && s[i] == '}')
            return ++i == s.size();
        std::string_view previous;
        for (bool first = true;; first = false) {
            const size_t begin = i;
            std::string_view key;
            if (!memberOf(1, first, previous, key))
                return false;
            member(key, s.substr(begin, i - begin));
            if (i >= s.size())
                return false;
            if (s[i++] == '}')
                return i == s.size();
            if (s[i - 1] != ',')
                return false;
        }
    }

private:
    bool value(int depth)
    {
        if (i >= s.size())
            return false;
        switch (s[i]) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    // One "key":value at i; the writer sorts members by their bytes and writes each name once.
    bool memberOf(int depth, bool first, std::string_view& previous, std::string_view& key)
    {
        if (i >= s.size() || s[i] != '"' || !string(&key) || i >= s.size() || s[i] != ':')
            return false;
        if (!first && !(previous < key))
            return false;
        previous = key;
        ++i;
        return value(depth);
    }

    bool object(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++i;
        if (i < s.size() && s[i] == '}') {
            ++i;
            return true;
        }
        std::string_view previous;
        std::string_view key;
        for (bool first = true;; first = false) {
            if (!memberOf(depth, first, previous, key) || i >= s.size())
                return false;
            if (s[i] == '}') {
                ++i;
                return true;
            }
            if (s[i] != ',')
                return false;
            ++i;
        }
    }

    bool array(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++i;
        if (i < s.size() && s[i] == ']') {
            ++i;
            return true;
        }
        for (;;) {
            if (!value(depth) || i >= s.size())
                return false;
            if (s[i] == ']') {
                ++i;
                return true;
            }
            if (s[i] != ',')
                return false;
            ++i;
        }
    }

    bool hex4(unsigned& code)
    {
        if (s.size() - i < 4)
            return false;
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i++];
            // The writer's escapes use lower-case digits.
            if (c >= '0' && c <= '9')
                code = code * 16 + static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code = code * 16 + static_cast<unsigned>(c - 'a' + 10);
            else
                return false;
        }
        return true;
    }

    // A key (`key` set) must hold no escape, which keeps its sort order that of its text.
    bool string(std::string_view* key)
    {
        ++i; // the opening quote
        const size_t begin = i;
        while (i < s.size()) {
            while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])])
                ++i;
            if (i >= s.size())
                return false;
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                if (key)
                    *key = s.substr(begin, i - begin);
                ++i;
                return true;
            }
            // The writer escapes control characters and everything beyond ASCII.
            if (c < 0x20 || c >= 0x80)
                return false;
            if (c != '\\') {
                ++i;
                continue;
            }
            if (key || ++i >= s.size())
                return false;
            const char e = s[i++];
            if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't')
                continue;
            unsigned code = 0;
            if (e != 'u' || !hex4(code))
                return false;
            if (code < 0x20) {
                // Written with a short escape, or a character the text may not end at.
                if (code == 0 || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r')
                    return false;
            } else if (code < 0x80 || (code >= 0xdc00 && code <= 0xdfff)) {
                return false;
            } else if (code >= 0xd800 && code <= 0xdbff) {
                unsigned low = 0;
                if (s.size() - i < 2 || s[i] != '\\' || s[i + 1] != 'u')
                    return false;
                i += 2;
                if (!hex4(low) || low < 0xdc00 || low > 0xdfff)
                    return false;
            }
        }
        return false;
    }

    bool literal(std::string_view word)
    {
        if (s.compare(i, word.size(), word) != 0)
            return false;
        i += word.size();
        return true;
    }

    bool number()
    {
        const size_t begin = i;
        const bool negative = s[i] == '-';
        if (negative)
            ++i;
        const size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        const size_t intDigits = i - digits;
        if (intDigits == 0 || (intDigits > 1 && s[digits] == '0'))
            return false;
        bool real = false;
        if (i < s.size() && s[i] == '.') {
            real = true;
            const size_t fraction = ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i;
            if (i == fraction)
                return false;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            real = true;
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            const size_t exponent = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i;
            if (i == exponent)
                return false;
        }
        const std::string_view token = s.substr(begin, i - begin);
        return real ? writtenReal(token) : writtenInteger(token, negative);
    }

    // Whole numbers within the 64-bit ranges come back as they are, but for a negative zero.
    static bool writtenInteger(std::string_view token, bool negative)
    {
        const std::string_view digits = negative ? token.substr(1) : token;
        uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (error != std::errc() || end != digits.data() + digits.size())
            return false;
        if (negative)
            return magnitude != 0 && magnitude <= uint64_t(1) << 63;
        return true;
    }

    // A real comes back as it is when writing the value it reads as gives the same text.
    static bool writtenReal(std::string_view token)
    {
        double value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)
            || (value != 0 && std::fabs(value) < DBL_MIN))
            return false;
        char text[40];
        const int length = std::snprintf(text, sizeof text, "%.15g", value);
        if (length <= 0 || length >= static_cast<int>(sizeof text))
            return false;
        std::string written(text, static_cast<size_t>(length));
        for (char& c : written)
            if (c == ',')
                c = '.'; // a decimal comma of the C locale
        if (written.find_first_of(".e") == std::string::npos)
            written += ".0";
        return written == token;
    }

    std::string_view s;
    size_t i = 0;
};

} // namespace

StreamStamp::StreamStamp(const std::string& clientId, const std::string& hardwareId)
    : clientMember("\"client_id\":" + jsonToString(Json::Value(trim(clientId))))
    , hardwareMember("\"hardware_id\":" + jsonToString(Json::Value(trim(hardwareId))))
{
}

bool appendStampedEvent(std::string& out, std::string_view stored, const StreamStamp& stamp)
{
    char requestTs[48] = "\"request_ts\":";
    const size_t prefix = std::strlen(requestTs);
    const char* tsEnd = std::to_chars(requestTs + prefix, requestTs + sizeof requestTs, MillisecondsNow()).ptr;
    // The three members in their sorted place among the stored ones; a stored member of the same name gives way.
    const struct {
        std::string_view name;
        std::string_view text;
    } stamps[] = { { "client_id", stamp.clientMember }, { "hardware_id", stamp.hardwareMember },
        { "request_ts", std::string_view(requestTs, static_cast<size_t>(tsEnd - requestTs)) } };

    const size_t start = out.size();
    out.reserve(start + stored.size() + stamp.clientMember.size() + stamp.hardwareMember.size() + 48);
    out += '{';
    bool first = true;
    const auto put = [&](std::string_view text) {
        if (!first)
            out += ',';
        first = false;
        out.append(text.data(), text.size());
    };
    size_t next = 0;
    const bool written = WriterForm(stored).topObject([&](std::string_view key, std::string_view member) {
        while (next < 3 && stamps[next].name < key)
            put(stamps[next++].text);
        if (next < 3 && stamps[next].name == key)
            put(stamps[next++].text);
        else
            put(member);
    });
    if (!written) {
        out.resize(start);
        return false;
    }
    while (next < 3)
        put(stamps[next++].text);
    out += '}';
    return true;
}

} // namespace Telemetry
