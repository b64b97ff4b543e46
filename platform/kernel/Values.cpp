/*
 * Builds the kernel property values through factories that return a new object, or null on bad
 * arguments. Dictionary keeps one retain on each stored value. setObject takes that retain,
 * replacing or removing a value releases the old one, and destruction releases whatever is left.
 */
#include "Values.h"

namespace kernel {

KERNEL_DEFINE_CLASS(String, Object)
KERNEL_DEFINE_CLASS(Number, Object)
KERNEL_DEFINE_CLASS(Boolean, Object)
KERNEL_DEFINE_CLASS(Data, Object)
KERNEL_DEFINE_CLASS(Dictionary, Object)

String* String::withCString(const char* text)
{
    if (text == nullptr)
        return nullptr;
    String* s = new String;
    s->m_text = text;
    return s;
}

String* String::withBytes(const void* bytes, std::size_t length)
{
    // A null pointer is accepted only with zero length, which gives an empty result.
    if (bytes == nullptr && length != 0)
        return nullptr;
    String* s = new String;
    s->m_text.assign(static_cast<const char*>(bytes), length);
    return s;
}

Number* Number::withNumber(unsigned long long value, unsigned int bits)
{
    if (bits == 0 || bits > 64)
        return nullptr;
    Number* n = new Number;
    // Only the low `bits` bits are kept; 64 takes a separate path because shifting 1 by 64 is
    // undefined. Example: value 0x1ff with bits 8 stores 0xff.
    n->m_value = bits == 64 ? value : value & ((1ull << bits) - 1);
    n->m_bits = bits;
    return n;
}

Boolean* Boolean::withBoolean(bool value)
{
    Boolean* b = new Boolean;
    b->m_value = value;
    return b;
}

Data* Data::withBytes(const void* bytes, std::size_t length)
{
    if (bytes == nullptr && length != 0)
        return nullptr;
    Data* d = new Data;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    d->m_bytes.assign(p, p + length);
    return d;
}

Dictionary::~Dictionary()
{
    for (auto& e : m_entries)
        e.second->release();
}

Dictionary* Dictionary::withCapacity(unsigned int capacity)
{
    Dictionary* d = new Dictionary;
    d->m_entries.reserve(capacity);
    return d;
}

bool Dictionary::setObject(const char* key, Object* value)
{
    if (key == nullptr || value == nullptr)
        return false;
    // The retain comes first so the value stays alive even when it is the object already stored
    // under the key, whose old reference is released below.
    value->retain();
    for (auto& e : m_entries) {
        // Keys compare by content as std::string, so each lookup is a linear scan.
        if (e.first == key) {
            e.second->release();
            e.second = value;
            return true;
        }
    }
    m_entries.emplace_back(key, value);
    return true;
}

Object* Dictionary::getObject(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    for (const auto& e : m_entries) {
        if (e.first == key)
            return e.second;
    }
    return nullptr;
}

void Dictionary::removeObject(const char* key)
{
    if (key == nullptr)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            Object* old = it->second;
            // The entry is erased before the release, so the vector no longer refers to the value
            // if that release destroys it.
            m_entries.erase(it);
            old->release();
            return;
        }
    }
}

} // namespace kernel
