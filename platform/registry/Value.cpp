/*
 * Implements the reference-counted property values the platform model passes around: numbers,
 * booleans, byte data, strings stored as UTF-16 code units, arrays and dictionaries. Factories
 * create values on the heap, retain() and release() share them, and the last release deletes the
 * value. Arrays and dictionaries hold one reference on each element and give it back in the
 * destructor. getBytes converts a range of string units to another encoding, and utf8() builds on
 * it. s_live counts the values that exist, for liveCount.
 */
#include "Value.h"

#include <cstring>

namespace platform {

// Counts Value objects constructed and not yet destroyed; relaxed ordering suffices because it is
// only a counter read by liveCount.
std::atomic<std::size_t> Value::s_live { 0 };

namespace {

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Wraps v to the width of type as a cast to that signed type does: SInt8 with 300 gives 44 (300 -
// 256), SInt16 with 70000 gives 4464; SInt64 keeps v.
std::int64_t truncate(NumberType type, std::int64_t v)
{
    switch (type) {
    case NumberType::SInt8:
        return static_cast<std::int8_t>(v);
    case NumberType::SInt16:
        return static_cast<std::int16_t>(v);
    case NumberType::SInt32:
        return static_cast<std::int32_t>(v);
    case NumberType::SInt64:
        break;
    }
    return v;
}

// Code points from 0x10000 become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800
// + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. Smaller values, surrogate values included, become a
// single unit.
void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Encodes one code point; returns its bytes, or nothing when the encoding cannot hold it.
bool encode(char32_t cp, bool lone, StringEncoding enc, std::uint8_t* out, std::size_t& n)
{
    // out must have room for 4 bytes, and n is set only on success. lone marks an unpaired
    // surrogate unit, which UTF-32 and UTF-8 refuse; ASCII and Latin1 refuse it through their
    // range checks. UTF-16 and UTF-32 units are copied in host byte order.
    switch (enc) {
    case StringEncoding::UTF16: {
        // Lone surrogates pass through unchanged: UTF-16 storage holds them.
        if (cp >= 0x10000) {
            const char16_t u[2] = { static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)) };
            std::memcpy(out, u, 4);
            n = 4;
        } else {
            const char16_t u = static_cast<char16_t>(cp);
            std::memcpy(out, &u, 2);
            n = 2;
        }
        return true;
    }
    case StringEncoding::UTF32: {
        if (lone)
            return false;
        const char32_t u = cp;
        std::memcpy(out, &u, 4);
        n = 4;
        return true;
    }
    case StringEncoding::ASCII:
        if (cp > 0x7F)
            return false;
        out[0] = static_cast<std::uint8_t>(cp);
        n = 1;
        return true;
    case StringEncoding::Latin1:
        if (cp > 0xFF)
            return false;
        out[0] = static_cast<std::uint8_t>(cp);
        n = 1;
        return true;
    case StringEncoding::UTF8:
        if (lone)
            return false;
        // Example: U+00E9 takes the two-byte branch, giving 0xC0 | 0x03 = 0xC3 and 0x80 | 0x29 =
        // 0xA9.
        if (cp < 0x80) {
            out[0] = static_cast<std::uint8_t>(cp);
            n = 1;
        } else if (cp < 0x800) {
            out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
            out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
            out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
            out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            n = 4;
        }
        return true;
    }
    return false;
}

} // namespace

Value::Value(ValueKind kind)
    : m_kind(kind)
{
    s_live.fetch_add(1, std::memory_order_relaxed);
}

// Gives back the reference the container took on each element in append or set; for scalar kinds
// both containers are empty.
Value::~Value()
{
    for (Value* v : m_array)
        v->release();
    for (auto& kv : m_dict)
        kv.second->release();
    s_live.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t Value::liveCount()
{
    return s_live.load(std::memory_order_relaxed);
}

Value* Value::retain()
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Value::release()
{
    // acq_rel makes the thread that drops the last reference see every write made through other
    // references before it deletes the value.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Value* Value::number(NumberType type, std::int64_t value)
{
    Value* v = new Value(ValueKind::Number);
    v->m_numberType = type;
    // The number is narrowed on creation, so SInt8 with 300 stores 44, and every later read sees
    // 44.
    v->m_number = truncate(type, value);
    return v;
}

Value* Value::boolean(bool value)
{
    Value* v = new Value(ValueKind::Bool);
    v->m_bool = value;
    return v;
}

Value* Value::data(std::vector<std::uint8_t> bytes)
{
    Value* v = new Value(ValueKind::Data);
    v->m_bytes = std::move(bytes);
    return v;
}

Value* Value::string(std::u16string units)
{
    Value* v = new Value(ValueKind::String);
    v->m_units = std::move(units);
    return v;
}

Value* Value::stringFromCodePoints(const std::u32string& text)
{
    std::u16string units;
    // At least one unit per code point is needed; supplementary code points need two and grow the
    // string past this reservation.
    units.reserve(text.size());
    for (char32_t cp : text)
        appendUtf16(units, cp);
    return string(std::move(units));
}

Value* Value::stringFromUtf8(const std::string& text)
{
    std::u16string units;
    // Never more code units than bytes: one allocation.
    units.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte fixes the sequence length and its payload bits; each continuation byte
        // (10xxxxxx) adds six bits. Any malformed or truncated input returns null rather than a
        // partial string.
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            n = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            n = 2;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            n = 3;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            n = 4;
            cp = b0 & 0x07;
        } else {
            return nullptr;
        }
        if (i + n > text.size())
            return nullptr;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return nullptr;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const char32_t minimum[5] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return nullptr;
        appendUtf16(units, cp);
        i += n;
    }
    return string(std::move(units));
}

Value* Value::array()
{
    return new Value(ValueKind::Array);
}
Value* Value::dictionary()
{
    return new Value(ValueKind::Dictionary);
}

bool Value::numberValue(NumberType as, std::int64_t& out) const
{
    // Non-numbers return false and leave out untouched. Otherwise the stored value is narrowed
    // again to `as`: a stored 300 read as SInt8 yields 44.
    if (m_kind != ValueKind::Number)
        return false;
    out = truncate(as, m_number);
    return true;
}

std::size_t Value::getBytes(std::size_t start, std::size_t count, StringEncoding encoding, std::uint8_t lossByte,
    bool external, std::uint8_t* buffer, std::size_t maxLength, std::size_t* usedLength) const
{
    std::size_t used = 0;
    std::size_t done = 0;
    // start and count index UTF-16 units. Past the end, or for a non-string, the function returns
    // 0 and reports 0 bytes used.
    if (m_kind != ValueKind::String || start > m_units.size() || count > m_units.size() - start) {
        if (usedLength)
            *usedLength = 0;
        return 0;
    }
    // With a null buffer nothing is written and maxLength is ignored, so usedLength reports the
    // bytes the conversion needs.
    auto put = [&](const std::uint8_t* bytes, std::size_t n) {
        if (buffer) {
            if (used + n > maxLength)
                return false;
            std::memcpy(buffer + used, bytes, n);
        }
        used += n;
        return true;
    };
    bool ok = true;
    // The byte order mark counts toward usedLength but not toward the units returned; if it does
    // not fit, no text is converted.
    if (external && count > 0 && (encoding == StringEncoding::UTF16 || encoding == StringEncoding::UTF32)) {
        std::uint8_t bom[4];
        std::size_t n = 0;
        encode(0xFEFF, false, encoding, bom, n);
        ok = put(bom, n);
    }
    const std::size_t end = start + count;
    std::size_t i = start;
    while (ok && i < end) {
        char32_t cp = m_units[i];
        std::size_t width = 1;
        bool lone = false;
        // A pair is combined only when both halves lie inside the range, so a high surrogate as
        // the last unit of the range counts as lone.
        if (isHighSurrogate(m_units[i]) && i + 1 < end && isLowSurrogate(m_units[i + 1])) {
            cp = 0x10000 + ((static_cast<char32_t>(m_units[i]) - 0xD800) << 10) + (m_units[i + 1] - 0xDC00);
            width = 2;
        } else if (isHighSurrogate(m_units[i]) || isLowSurrogate(m_units[i])) {
            lone = true;
        }
        std::uint8_t bytes[4];
        std::size_t n = 0;
        // Without a loss byte the conversion stops at the first unit it cannot encode; the return
        // value then tells how far it got.
        if (!encode(cp, lone, encoding, bytes, n)) {
            if (lossByte == 0)
                break;
            bytes[0] = lossByte;
            n = 1;
        }
        // Stopping when the bytes do not fit never splits a pair: width is added only after its
        // bytes are stored.
        if (!put(bytes, n))
            break;
        done += width;
        i += width;
    }
    if (usedLength)
        *usedLength = used;
    return done;
}

std::string Value::utf8() const
{
    std::string out;
    out.reserve(m_units.size());
    std::uint8_t buf[4];
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        // ASCII, by far the most common case (class names, keys, BSD names), needs no conversion.
        if (m_units[i] < 0x80) {
            out += static_cast<char>(m_units[i]);
            continue;
        }
        std::size_t n = 0;
        // Converts just one code point (4 bytes at most, no loss byte); the result is the number
        // of units it consumed, 1 or 2, or 0 for a lone surrogate.
        const std::size_t step = getBytes(i, m_units.size() - i, StringEncoding::UTF8, 0, false, buf, 4, &n);
        if (step == 0) {
            // A lone surrogate becomes this fixed byte sequence, and the loop moves on one unit.
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(reinterpret_cast<const char*>(buf), n);
        // step - 1 because the loop's ++i adds the last unit of a pair.
        i += step - 1;
    }
    return out;
}

std::size_t Value::count() const
{
    // Every kind other than Array reports the dictionary's size, which is 0 for scalars.
    return m_kind == ValueKind::Array ? m_array.size() : m_dict.size();
}

Value* Value::at(std::size_t index) const
{
    // Returns the element without retaining it; the array's own reference keeps it alive. Past the
    // end, or for non-arrays, it gives null.
    return index < m_array.size() ? m_array[index] : nullptr;
}

void Value::append(Value* element)
{
    // The array takes its own reference, so the caller keeps theirs; a null element or a non-array
    // receiver is ignored.
    if (m_kind == ValueKind::Array && element)
        m_array.push_back(element->retain());
}

Value* Value::get(const std::string& key) const
{
    const auto it = m_dict.find(key);
    return it == m_dict.end() ? nullptr : it->second;
}

void Value::set(const std::string& key, Value* v)
{
    if (m_kind != ValueKind::Dictionary || !v)
        return;
    // Retaining before releasing the old value keeps a value set again under its own key from
    // reaching zero references and being deleted.
    v->retain();
    auto it = m_dict.find(key);
    if (it != m_dict.end()) {
        it->second->release();
        it->second = v;
    } else {
        m_dict.emplace(key, v);
    }
}

void Value::remove(const std::string& key)
{
    auto it = m_dict.find(key);
    if (it == m_dict.end())
        return;
    it->second->release();
    m_dict.erase(it);
}

bool Value::containsValue(const Value* v) const
{
    // Checks every value in the dictionary with equals, so the cost grows with its size.
    for (const auto& kv : m_dict) {
        if (kv.second->equals(v))
            return true;
    }
    return false;
}

// Deep copy: each array element and dictionary value is copied recursively rather than shared with
// the source.
Value* Value::copy() const
{
    Value* v = new Value(m_kind);
    v->m_numberType = m_numberType;
    v->m_number = m_number;
    v->m_bool = m_bool;
    v->m_bytes = m_bytes;
    v->m_units = m_units;
    for (Value* e : m_array)
        v->m_array.push_back(e->copy());
    for (const auto& kv : m_dict)
        v->m_dict.emplace(kv.first, kv.second->copy());
    return v;
}

bool Value::equals(const Value* other) const
{
    if (!other || other->m_kind != m_kind)
        return false;
    switch (m_kind) {
    case ValueKind::Number:
        // Numbers compare by stored value only, so SInt8 5 equals SInt32 5.
        return m_number == other->m_number;
    case ValueKind::Bool:
        return m_bool == other->m_bool;
    case ValueKind::Data:
        return m_bytes == other->m_bytes;
    case ValueKind::String:
        return m_units == other->m_units;
    case ValueKind::Array:
        if (m_array.size() != other->m_array.size())
            return false;
        for (std::size_t i = 0; i < m_array.size(); ++i) {
            if (!m_array[i]->equals(other->m_array[i]))
                return false;
        }
        return true;
    case ValueKind::Dictionary:
        if (m_dict.size() != other->m_dict.size())
            return false;
        // Dictionaries compare key by key through get, so their ordering plays no part; equal
        // sizes rule out extra keys in other.
        for (const auto& kv : m_dict) {
            const Value* o = other->get(kv.first);
            if (!o || !kv.second->equals(o))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace platform
