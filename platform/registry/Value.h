#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Property values of the registry and of the other platform modules: reference-counted, typed values in
// the style of the system's property lists. A factory returns a value holding one reference that the
// caller owns and gives back with release(); every value alive is counted so that tests can see leaks.
//
// Values are immutable once shared, except arrays and dictionaries, which their creator fills before
// handing them on. Reference counting is thread-safe; filling a container is not.

enum class ValueKind { Number, String, Bool, Data, Array, Dictionary };

// The width a number is stored in or read as. Reading into a narrower width keeps the low bits and
// reinterprets them as signed, as a C cast does.
enum class NumberType { SInt8, SInt16, SInt32, SInt64 };

// Encodings a string converts to. UTF16 and UTF32 are in the host's byte order.
enum class StringEncoding { UTF8, UTF16, UTF32, ASCII, Latin1 };

class Value {
public:
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    // --- Factories (each result holds one reference for the caller) -------------------------------------
    static Value* number(NumberType type, std::int64_t value); // value truncated to the type's width
    static Value* boolean(bool value);
    static Value* data(std::vector<std::uint8_t> bytes);
    static Value* string(std::u16string units); // UTF-16 code units as given (lone surrogates allowed)
    static Value* stringFromCodePoints(const std::u32string& text);
    static Value* stringFromUtf8(const std::string& text); // null when text is not valid UTF-8
    static Value* array();
    static Value* dictionary();

    // --- References -----------------------------------------------------------------------------------
    Value* retain();
    void release(); // frees the value with its last reference
    static std::size_t liveCount();

    ValueKind kind() const { return m_kind; }
    bool isKind(ValueKind k) const { return m_kind == k; }

    // --- Numbers and booleans ---------------------------------------------------------------------------
    NumberType numberType() const { return m_numberType; }
    // Converts into `as` (truncating); false when this is not a number.
    bool numberValue(NumberType as, std::int64_t& out) const;
    bool boolValue() const { return m_bool; }

    // --- Data -----------------------------------------------------------------------------------------
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

    // --- Strings --------------------------------------------------------------------------------------
    // Length in UTF-16 code units.
    std::size_t length() const { return m_units.size(); }
    const std::u16string& units() const { return m_units; }
    // Converts the code units [start, start + count) into `encoding`. Stops before the first character
    // that cannot be converted when lossByte is 0 (otherwise writes lossByte for it), and before a
    // character that would not fit into maxLength bytes. `external` puts a byte-order mark before
    // UTF-16 and UTF-32 text. With a null buffer only the byte count is computed. Returns the number of
    // code units converted; *usedLength (when given) receives the number of bytes produced.
    std::size_t getBytes(std::size_t start, std::size_t count, StringEncoding encoding, std::uint8_t lossByte,
        bool external, std::uint8_t* buffer, std::size_t maxLength, std::size_t* usedLength) const;
    // The whole string as UTF-8; invalid characters become U+FFFD. For diagnostics and comparisons.
    std::string utf8() const;

    // --- Arrays ---------------------------------------------------------------------------------------
    std::size_t count() const; // elements of an array, entries of a dictionary
    Value* at(std::size_t index) const; // not retained; null when out of range
    void append(Value* element); // retains element

    // --- Dictionaries ---------------------------------------------------------------------------------
    Value* get(const std::string& key) const; // not retained; null when absent
    void set(const std::string& key, Value* v); // retains v, releases a replaced value
    void remove(const std::string& key);
    const std::map<std::string, Value*>& entries() const { return m_dict; }
    bool containsValue(const Value* v) const; // some entry's value equals v

    // A new value equal to this one (containers copied deeply); the caller owns it.
    Value* copy() const;
    // Same kind and same content (numbers compare by value whatever their widths).
    bool equals(const Value* other) const;

private:
    explicit Value(ValueKind kind);
    ~Value();

    static std::atomic<std::size_t> s_live;

    std::atomic<std::size_t> m_refs { 1 };
    ValueKind m_kind;
    NumberType m_numberType = NumberType::SInt64;
    std::int64_t m_number = 0;
    bool m_bool = false;
    std::vector<std::uint8_t> m_bytes;
    std::u16string m_units;
    std::vector<Value*> m_array;
    std::map<std::string, Value*> m_dict;
};

// Owning holder of one value reference: releases it when it goes.
class ValueRef {
public:
    ValueRef() = default;
    // Takes over a reference the caller owns (the result of a factory or a copy call).
    explicit ValueRef(Value* adopted)
        : m_value(adopted)
    {
    }
    ~ValueRef() { reset(); }
    ValueRef(ValueRef&& other) noexcept
        : m_value(other.release())
    {
    }
    ValueRef& operator=(ValueRef&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ValueRef(const ValueRef&) = delete;
    ValueRef& operator=(const ValueRef&) = delete;

    Value* get() const { return m_value; }
    Value* operator->() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }
    // Gives up ownership without releasing.
    Value* release()
    {
        Value* v = m_value;
        m_value = nullptr;
        return v;
    }
    void reset(Value* adopted = nullptr)
    {
        if (m_value)
            m_value->release();
        m_value = adopted;
    }

private:
    Value* m_value = nullptr;
};

} // namespace platform
