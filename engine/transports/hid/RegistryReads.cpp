/*
 * Reads identity properties of a registry service by searching its children, its parents or both,
 * and converts registry texts to wide strings through UTF-32. Numbers go through readShort, which
 * takes the first match of a downward search and falls back to an upward one. Texts are searched
 * upward only.
 */
#include "RegistryReads.h"

namespace Talvo::registry_reads {

namespace reg = platform::registry;

namespace {

// Recursive search without the parents flag, that is, towards the children.
constexpr unsigned kDown = reg::SearchRecursive;
constexpr unsigned kUp = reg::SearchRecursive | reg::SearchParents;

// Down first; up only when the down search finds nothing.
platform::Value* searchDownThenUp(reg::ObjectHandle service, const char* key)
{
    if (platform::Value* v = reg::searchProperty(service, key, kDown))
        return v;
    return reg::searchProperty(service, key, kUp);
}

bool readShort(reg::ObjectHandle service, const char* key, uint16_t& out)
{
    platform::ValueRef v(searchDownThenUp(service, key));
    int64_t n = 0;
    if (!v || !v->numberValue(platform::NumberType::SInt16, n))
        return false;
    // The value is read as a signed 16-bit number and then cast, so -1 becomes 65535.
    out = static_cast<uint16_t>(n);
    return true;
}

uint16_t firstNonZero(reg::ObjectHandle service, const char* const (&keys)[3])
{
    uint16_t value = 0;
    for (const char* key : keys) {
        // Reset on every round, so a failed read leaves 0; after the last key the result is that
        // key's value, or 0.
        value = 0;
        if (readShort(service, key, value) && value != 0)
            return value;
    }
    return value;
}

} // namespace

std::wstring wideText(const platform::Value* text)
{
    if (!text || !text->isKind(platform::ValueKind::String) || text->length() == 0)
        return {};
    size_t bytes = 0;
    // The first call passes no buffer and only measures: bytes receives the UTF-32 size, 4 per
    // code point.
    text->getBytes(0, text->length(), platform::StringEncoding::UTF32, 0, false, nullptr, SIZE_MAX, &bytes);
    if (bytes == 0)
        return {};
    std::u32string units(bytes / 4, U'\0');
    text->getBytes(0, text->length(), platform::StringEncoding::UTF32, 0, false,
        reinterpret_cast<uint8_t*>(units.data()), bytes, &bytes);
    // The count from the second call trims the result: 12 bytes give 3 characters.
    return std::wstring(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(bytes / 4));
}

std::wstring serialNumber(reg::ObjectHandle service)
{
    for (const char* key : { "Serial Number", "USB Serial Number", "GUID" }) {
        platform::ValueRef v(reg::searchProperty(service, key, kUp));
        // A key whose value is not a text is skipped; the first text found is returned even when
        // it converts to an empty string.
        if (v && v->isKind(platform::ValueKind::String))
            return wideText(v.get());
    }
    return {};
}

uint16_t vendorId(reg::ObjectHandle service)
{
    return firstNonZero(service, { "idVendor", "Vendor_ID", "Device Vendor ID" });
}

uint16_t productId(reg::ObjectHandle service)
{
    return firstNonZero(service, { "idProduct", "Product_ID", "Device Product ID" });
}

uint16_t ushortProperty(reg::ObjectHandle service, const char* key)
{
    uint16_t value = 0;
    return readShort(service, key, value) ? value : 0;
}

std::wstring searchedText(reg::ObjectHandle service, const char* key)
{
    platform::ValueRef v(reg::searchProperty(service, key, kUp));
    return wideText(v.get());
}

} // namespace Talvo::registry_reads
