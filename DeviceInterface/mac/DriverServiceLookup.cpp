#include "DriverServiceLookup.h"

#include <registry/Registry.h>
#include <registry/Value.h>

#include <algorithm>
#include <functional>

namespace reg = platform::registry;
using platform::Value;
using platform::ValueKind;
using platform::ValueRef;

const char* const _PARENT_SERVICE_NAMES[3]
    = { "IOSCSILogicalUnitNub", "IOSCSIHierarchicalLogicalUnit", "IOSCSIPeripheralDeviceNub" };
const char* const kKextDriverClass = "com_mirrane_IOSED01";
const char* const kKextSerialProperty = "Mirrane_Serial_Number";

namespace {

// The value as text; false when it is missing or not a string.
bool textOf(const ValueRef& value, std::string& text)
{
    if (!value || !value->isKind(ValueKind::String))
        return false;
    text = value->utf8();
    return true;
}

bool ownText(reg::ObjectHandle entry, const char* key, std::string& text)
{
    return textOf(ValueRef(reg::copyProperty(entry, key)), text);
}

bool bsdNameAtOrBelow(reg::ObjectHandle entry, std::string& name)
{
    return textOf(ValueRef(reg::searchProperty(entry, reg::kBSDNameKey, reg::SearchRecursive)), name);
}

// Visits the first child of every nub of the class whose "IOClass" is the driver's, in registry order,
// until `visit` returns true; that child is returned with one reference, everything else is released.
reg::ObjectHandle walkDriverServices(const char* nubClass, const std::function<bool(reg::ObjectHandle)>& visit)
{
    std::vector<reg::ObjectHandle> nubs;
    if (nubClass == nullptr || reg::getMatchingServices(reg::matchingForClass(nubClass), nubs) != 0)
        return 0;
    reg::ObjectHandle found = 0;
    for (const reg::ObjectHandle nub : nubs) {
        if (found == 0) {
            std::vector<reg::ObjectHandle> children;
            reg::getChildren(nub, children);
            // Only the first child can be the driver of the disk.
            std::string className;
            if (!children.empty() && ownText(children.front(), "IOClass", className) && className == kKextDriverClass
                && visit(children.front()))
                found = children.front();
            for (const reg::ObjectHandle child : children) {
                if (child != found)
                    reg::release(child);
            }
        }
        reg::release(nub);
    }
    return found;
}

} // namespace

unsigned int findDriverServiceByBSDName(const char* nubClass, const std::string& bsdName)
{
    return walkDriverServices(nubClass, [&](reg::ObjectHandle driver) {
        std::string name;
        return bsdNameAtOrBelow(driver, name) && name == bsdName;
    });
}

unsigned int findDriverServiceBySerial(const char* nubClass, const std::string& serial)
{
    const std::string reversed(serial.rbegin(), serial.rend());
    return walkDriverServices(nubClass, [&](reg::ObjectHandle driver) {
        std::string published;
        return ownText(driver, kKextSerialProperty, published) && (published == serial || published == reversed);
    });
}

std::string findBSDNameBySerial(const char* nubClass, const std::string& serial)
{
    std::string name;
    const reg::ObjectHandle driver = walkDriverServices(nubClass, [&](reg::ObjectHandle candidate) {
        std::string published;
        if (!ownText(candidate, kKextSerialProperty, published) || published != serial)
            return false;
        // The first disk with this serial ends the search, also when it has no BSD name.
        if (!bsdNameAtOrBelow(candidate, name))
            name.clear();
        return true;
    });
    if (driver != 0)
        reg::release(driver);
    return name;
}

void enumerateDriverDisks(const char* nubClass, std::vector<std::string>& names)
{
    walkDriverServices(nubClass, [&](reg::ObjectHandle driver) {
        std::string name;
        // The names travel in 16-byte buffers: a longer one cannot be handed on.
        if (bsdNameAtOrBelow(driver, name) && name.size() < 16
            && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        return false;
    });
}
