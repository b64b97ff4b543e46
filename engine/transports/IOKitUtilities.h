#pragma once

#include "CFStringConversion.h"
#include "IOObject.h"

#include "registry/Registry.h"
#include "registry/Value.h"

#include <cstdint>
#include <string>

// Reads of the device registry and the conversions between platform
// strings and the engine's texts. Nothing here throws or logs; missing keys and values of another type
// give the empty values documented per function. Reentrant and stateless.
//
// Registry value reads search the key "down" (the entry, then its descendants) and, only when that finds
// nothing at all, "up" (the entry, then its ancestors); a value found down but of the wrong type is not
// looked for up. References returned as `platform::Value*` belong to the caller, who releases them.
// The reads of a HID device's own properties (get_vendor_id ...) live with the HID code, over its
// device type.
namespace Talvo::IOKitUtilities {

using Handle = platform::registry::ObjectHandle;

// --- Conversions ----------------------------------------------------------------------------------------
// The whole string as wide text, one character per code point; callers pass UTF32. Empty for a null or
// empty string or one that does not convert.
std::wstring cfStringToStdWString(const platform::Value* string, platform::StringEncoding encoding);
// A new string from UTF-8 text; null for a null or empty text (or one that is not UTF-8).
platform::Value* cfStringFromUtf8(const char* text);

// --- Registry values ------------------------------------------------------------------------------------
platform::Value* GetServiceTypeRefProperty(Handle service, const std::string& key); // any type; null
std::string GetServiceStringProperty(Handle service, const std::string& key); // UTF-8; ""
std::uint16_t GetServiceUShortProperty(Handle service, const std::string& key); // signed 16-bit; 0
std::int32_t GetServiceIntProperty(Handle service, const std::string& key); // signed 32-bit; -1
std::uint64_t GetServiceUInt64Property(Handle service, const std::string& key); // signed 64-bit; 0
int GetServiceCharProperty(Handle service, const std::string& key); // signed 8-bit; -1
platform::Value* GetServiceDictionaryProperty(Handle service, const std::string& key); // null
platform::Value* GetServiceArrayProperty(Handle service, const std::string& key); // null

// --- Further registry helpers ---------------------------------------------------------------------------
std::string GetServiceName(Handle service); // at most 127 characters; "" when unreadable
bool IsOpticalDevice(Handle service); // "Peripheral Device Type" is 5
std::uint8_t GetDeviceSCSIType(Handle service); // that type; 255 when missing
bool IsBlockStorageDevice(Handle service); // type 0 or 14
// The first media entry with this BSD name (without "/dev/"), retained for the caller; 0 when none.
Handle GetIORegistryEntryFromBSDName(const std::string& bsdName);
// The first dictionary of the array, in index order, holding dataType as one of its values; retained.
platform::Value* FindDictionaryForDataType(const platform::Value* array, const platform::Value* dataType);
// The dictionary's "_items", retained; null when absent.
platform::Value* GetItemsArrayFromDictionary(const platform::Value* dictionary);

// --- Identity of a device (empty values for an empty handle) -------------------------------------------
std::uint16_t getProductID(const IOObject& service);
std::uint16_t getVendorID(const IOObject& service);
std::wstring getSerialNumber(const IOObject& service);
std::wstring getBSDName(const IOObject& service); // "/dev/" and the "BSD Name" at or below the entry
std::wstring getVendorName(const IOObject& service);
std::wstring getProductName(const IOObject& service);
// getBSDName for a bare handle (a partition found by matching).
std::wstring getBSDName(Handle service);

} // namespace Talvo::IOKitUtilities
