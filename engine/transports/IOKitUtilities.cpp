/*
 * Reads typed values and device identity from the registry and converts platform strings to byte
 * and wide text. Typed reads go through searchDownThenUp and ofKind, which hold each found value
 * in a ValueRef. That value is released on return unless it is handed to the caller with
 * release(). Identity reads try a fixed list of keys in order and take the first usable value.
 */
#include "IOKitUtilities.h"

#include <cstring>
#include <initializer_list>

namespace Talvo::IOKitUtilities {

namespace reg = platform::registry;
using platform::NumberType;
using platform::Value;
using platform::ValueKind;
using platform::ValueRef;

namespace {

// kUp adds SearchParents to the same recursive search.
const unsigned kDown = reg::SearchRecursive;
const unsigned kUp = reg::SearchRecursive | reg::SearchParents;

// Down, and up only when down finds nothing.
ValueRef searchDownThenUp(Handle service, const std::string& key)
{
    // Only a search that finds nothing at all goes up; a value found down is kept whatever its
    // kind.
    ValueRef v(reg::searchProperty(service, key, kDown));
    if (!v)
        v.reset(reg::searchProperty(service, key, kUp));
    return v;
}

bool readNumber(const Value* v, NumberType as, std::int64_t& out)
{
    return v && v->numberValue(as, out);
}

ValueRef ofKind(ValueRef v, ValueKind kind)
{
    // A value of another kind is dropped, not replaced by a search elsewhere, so the caller sees
    // nothing.
    if (v && !v->isKind(kind))
        v.reset();
    return v;
}

// The first key whose up search gives a string that can be copied, as wide text.
std::wstring firstStringUp(const IOObject& service, std::initializer_list<const char*> keys)
{
    if (!service)
        return {};
    for (const char* key : keys) {
        // Only the up search is used here. A key whose value is missing, not a string, or fails to
        // copy moves on to the next key; a string that converts to nothing still ends the search
        // with empty text.
        ValueRef v = ofKind(ValueRef(reg::searchProperty(service.get(), key, kUp)), ValueKind::String);
        if (!v)
            continue;
        ValueRef copy(v->copy());
        if (copy)
            return cfStringToStdWString(copy.get(), platform::StringEncoding::UTF32);
    }
    return {};
}

std::uint16_t firstNonZeroId(const IOObject& service, std::initializer_list<const char*> keys)
{
    if (!service)
        return 0;
    for (const char* key : keys) {
        // Zero counts as absent, so a key holding 0 lets the next key decide.
        const std::uint16_t id = GetServiceUShortProperty(service.get(), key);
        if (id != 0)
            return id;
    }
    return 0;
}

} // namespace

std::wstring cfStringToStdWString(const Value* string, platform::StringEncoding encoding)
{
    const std::string bytes = cfStringToStdString(string, encoding);
    // Four bytes of UTF-32 become one wide character: "ab" converts to 8 bytes and 2 characters.
    // An empty conversion gives an empty text and copies nothing.
    std::wstring out(bytes.size() / sizeof(char32_t), L'\0');
    std::memcpy(&out[0], bytes.data(), out.size() * sizeof(char32_t));
    return out;
}

Value* cfStringFromUtf8(const char* text)
{
    if (!text || !*text)
        return nullptr;
    return Value::stringFromUtf8(text);
}

Value* GetServiceTypeRefProperty(Handle service, const std::string& key)
{
    return searchDownThenUp(service, key).release();
}

std::string GetServiceStringProperty(Handle service, const std::string& key)
{
    ValueRef v = searchDownThenUp(service, key);
    return cfStringToStdString(v.get(), platform::StringEncoding::UTF8);
}

std::uint16_t GetServiceUShortProperty(Handle service, const std::string& key)
{
    std::int64_t n = 0;
    // The value is read as signed 16-bit and then cast, so a read giving -1 returns 65535.
    return readNumber(searchDownThenUp(service, key).get(), NumberType::SInt16, n) ? static_cast<std::uint16_t>(n) : 0;
}

std::int32_t GetServiceIntProperty(Handle service, const std::string& key)
{
    std::int64_t n = 0;
    // A stored -1 cannot be told from a missing key.
    return readNumber(searchDownThenUp(service, key).get(), NumberType::SInt32, n) ? static_cast<std::int32_t>(n) : -1;
}

std::uint64_t GetServiceUInt64Property(Handle service, const std::string& key)
{
    std::int64_t n = 0;
    return readNumber(searchDownThenUp(service, key).get(), NumberType::SInt64, n) ? static_cast<std::uint64_t>(n) : 0;
}

int GetServiceCharProperty(Handle service, const std::string& key)
{
    std::int64_t n = 0;
    return readNumber(searchDownThenUp(service, key).get(), NumberType::SInt8, n) ? static_cast<int>(n) : -1;
}

Value* GetServiceDictionaryProperty(Handle service, const std::string& key)
{
    return ofKind(searchDownThenUp(service, key), ValueKind::Dictionary).release();
}

Value* GetServiceArrayProperty(Handle service, const std::string& key)
{
    return ofKind(searchDownThenUp(service, key), ValueKind::Array).release();
}

std::string GetServiceName(Handle service)
{
    std::string name;
    return reg::getName(service, name) == platform::status::success ? name : std::string();
}

std::uint8_t GetDeviceSCSIType(Handle service)
{
    std::int64_t n = 0;
    // 255 stands for a missing or non-numeric type, so it matches neither IsOpticalDevice nor
    // IsBlockStorageDevice.
    return readNumber(searchDownThenUp(service, "Peripheral Device Type").get(), NumberType::SInt8, n)
        ? static_cast<std::uint8_t>(n)
        : 255;
}

bool IsOpticalDevice(Handle service)
{
    return GetDeviceSCSIType(service) == 5;
}

bool IsBlockStorageDevice(Handle service)
{
    const std::uint8_t type = GetDeviceSCSIType(service);
    return type == 0 || type == 14;
}

Handle GetIORegistryEntryFromBSDName(const std::string& bsdName)
{
    return reg::getMatchingService(reg::matchingForBSDName(bsdName));
}

Value* FindDictionaryForDataType(const Value* array, const Value* dataType)
{
    if (!array || !array->isKind(ValueKind::Array) || !dataType)
        return nullptr;
    for (std::size_t i = 0; i < array->count(); ++i) {
        // The element is only borrowed from the array; retain gives the caller its own reference.
        Value* element = array->at(i);
        if (element->isKind(ValueKind::Dictionary) && element->containsValue(dataType))
            return element->retain();
    }
    return nullptr;
}

Value* GetItemsArrayFromDictionary(const Value* dictionary)
{
    if (!dictionary || !dictionary->isKind(ValueKind::Dictionary))
        return nullptr;
    // Any kind of value under "_items" is returned, not only an array.
    Value* items = dictionary->get("_items");
    return items ? items->retain() : nullptr;
}

std::uint16_t getProductID(const IOObject& service)
{
    // Keys are tried in this order and the first non-zero one wins, so an "idProduct" shadows the
    // others.
    return firstNonZeroId(service, { "idProduct", "Product_ID", "Device Product ID" });
}

std::uint16_t getVendorID(const IOObject& service)
{
    return firstNonZeroId(service, { "idVendor", "Vendor_ID", "Device Vendor ID" });
}

std::wstring getSerialNumber(const IOObject& service)
{
    return firstStringUp(service, { "Serial Number", "USB Serial Number", "GUID" });
}

std::wstring getBSDName(Handle service)
{
    if (!service)
        return {};
    // Only the down search is used, so an ancestor's BSD name is never taken. A string that
    // converts to nothing still gives "/dev/".
    ValueRef v = ofKind(ValueRef(reg::searchProperty(service, reg::kBSDNameKey, kDown)), ValueKind::String);
    if (!v)
        return {};
    return L"/dev/" + cfStringToStdWString(v.get(), platform::StringEncoding::UTF32);
}

std::wstring getBSDName(const IOObject& service)
{
    return getBSDName(service.get());
}

std::wstring getVendorName(const IOObject& service)
{
    return firstStringUp(service,
        { "USB Vendor Name", "Vendor Name", "FireWire Vendor Name", "Vendor Identification", "Vendor",
            "Manufacturer" });
}

std::wstring getProductName(const IOObject& service)
{
    return firstStringUp(service,
        { "Product Name", "USB Product Name", "FireWire Product Name", "Product Identification", "Product", "Model" });
}

} // namespace Talvo::IOKitUtilities
