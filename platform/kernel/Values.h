/*
 * Declares the kernel's property value types. Each one is built only through a static factory,
 * keeps its payload private, and exposes it through read-only accessors. Dictionary stores
 * key/value pairs in a vector and owns one retain on each value it holds.
 */
#pragma once

#include "Object.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kernel {

// Property values of kernel objects: texts, numbers, booleans, data and dictionaries.

class String : public Object {
    KERNEL_DECLARE_CLASS(String)
public:
    static String* withCString(const char* text);
    static String* withBytes(const void* bytes, std::size_t length);
    const std::string& text() const { return m_text; }
    std::size_t getLength() const { return m_text.size(); }
    const char* getCStringNoCopy() const { return m_text.c_str(); }
    // Compares the whole stored text with `text`, which must not be null.
    bool isEqualTo(const char* text) const { return m_text == text; }

private:
    std::string m_text;
};

class Number : public Object {
    KERNEL_DECLARE_CLASS(Number)
public:
    static Number* withNumber(unsigned long long value, unsigned int bits);
    unsigned long long unsigned64BitValue() const { return m_value; }
    // Keeps only the low 32 bits; a Number made with more bits loses the high ones here.
    unsigned int unsigned32BitValue() const { return static_cast<unsigned int>(m_value); }
    unsigned short unsigned16BitValue() const { return static_cast<unsigned short>(m_value); }
    unsigned int numberOfBits() const { return m_bits; }

private:
    unsigned long long m_value = 0;
    // The width given to withNumber, from 1 to 64; withNumber clears every bit of m_value above
    // it.
    unsigned int m_bits = 64;
};

class Boolean : public Object {
    KERNEL_DECLARE_CLASS(Boolean)
public:
    static Boolean* withBoolean(bool value);
    bool getValue() const { return m_value; }

private:
    bool m_value = false;
};

class Data : public Object {
    KERNEL_DECLARE_CLASS(Data)
public:
    static Data* withBytes(const void* bytes, std::size_t length);
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Keys in insertion order; setting an existing key replaces its value in place.
class Dictionary : public Object {
    KERNEL_DECLARE_CLASS(Dictionary)
public:
    ~Dictionary() override;
    static Dictionary* withCapacity(unsigned int capacity);
    // Retains the value; false for a null key or value.
    bool setObject(const char* key, Object* value);
    Object* getObject(const char* key) const;
    void removeObject(const char* key);
    // Counts distinct keys, since setObject replaces a value instead of adding a duplicate.
    unsigned int getCount() const { return static_cast<unsigned int>(m_entries.size()); }
    // The pairs come in insertion order; each Object pointer carries the dictionary's retain and
    // stays valid only while the dictionary holds it.
    const std::vector<std::pair<std::string, Object*>>& entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, Object*>> m_entries;
};

} // namespace kernel
