/*
 * Builds drive lists from registry matches and compares them. Each getter appends drives of one
 * registry class that pass validation and the identifier filter. uniqueDrives and diffDrives then
 * sort and de-duplicate on keys that keyOf reads once per drive, so each list is ordered on a
 * snapshot of its fields. drivesLess and drivesEqual instead read the fields again on every call.
 */
#include "DeviceDiscovery.h"

#include "registry/Registry.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace Talvo::DeviceDiscovery {

namespace reg = platform::registry;

namespace {

// The fields that order and compare drives, read once.
using DriveKey = std::tuple<std::wstring, std::wstring, std::uint16_t, std::uint16_t, std::wstring, std::wstring, int>;

// Each field is a fresh registry read, so two calls on the same drive can give different keys when
// the device changes or leaves.
DriveKey keyOf(const AbstractDriveEntryPoint& d)
{
    return DriveKey(d.getBSDName(), d.getSerialNumber(), d.getProductID(), d.getVendorID(), d.getProductName(),
        d.getVendorName(), static_cast<int>(d.getPhysicalInterface()));
}

// Each found handle is handed to a drive that owns it, and a drive failing validation or the
// filter is dropped. With vendorId 0 and productId 0x1234, only drives whose product identifier is
// 0x1234 are kept.
void getDrivesOfClass(const char* className, DriveList& drives, std::uint16_t vendorId, std::uint16_t productId)
{
    platform::Value* matching = reg::matchingForClass(className);
    if (!matching)
        return;
    matching->set("Whole", platform::ValueRef(platform::Value::boolean(true)).get());
    std::vector<reg::ObjectHandle> found;
    if (reg::getMatchingServices(matching, found) != platform::status::success) {
        std::printf("*** Error - MacDetector::getTalvoUSBDevice - getIOService().\n");
        return;
    }
    for (reg::ObjectHandle h : found) {
        auto drive = std::make_shared<MacDriveEntryPoint>(IOObject(h));
        if (!drive->validateEntryPoint())
            continue;
        if ((vendorId == 0 || vendorId == drive->getVendorID())
            && (productId == 0 || productId == drive->getProductID()))
            drives.push_back(std::move(drive));
    }
}

// Sorts and de-duplicates by keys read once per drive: a comparator that went back to the registry on
// every comparison could see a drive change (or leave) in the middle of the sort, which breaks the
// ordering the sort relies on.
std::vector<std::pair<DriveKey, std::shared_ptr<AbstractDriveEntryPoint>>> sortedUnique(const DriveList& drives)
{
    std::vector<std::pair<DriveKey, std::shared_ptr<AbstractDriveEntryPoint>>> keyed;
    for (const auto& d : drives) {
        if (d)
            keyed.emplace_back(keyOf(*d), d);
    }
    // stable_sort keeps equal keys in input order, so unique keeps the first-appended one: a disk
    // found by both the USB and the FireWire search stays as the USB entry.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(
        std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        keyed.end());
    return keyed;
}

} // namespace

void getUSBDrives(
    DriveList& drives, std::uint16_t vendorId, std::uint16_t productId, IEntryPoint::AccessMode, IEntryPoint::ShareMode)
{
    getDrivesOfClass("IOBlockStorageDevice", drives, vendorId, productId);
}

void getFireWireDrives(
    DriveList& drives, std::uint16_t vendorId, std::uint16_t productId, IEntryPoint::AccessMode, IEntryPoint::ShareMode)
{
    getDrivesOfClass("IOFireWireDevice", drives, vendorId, productId);
}

void getTBtDrives(DriveList&, std::uint16_t, std::uint16_t, IEntryPoint::AccessMode, IEntryPoint::ShareMode) { }

void uniqueDrives(DriveList& drives)
{
    DriveList result;
    for (auto& kd : sortedUnique(drives))
        result.push_back(std::move(kd.second));
    drives.swap(result);
}

bool drivesLess(const MacDriveEntryPoint& a, const MacDriveEntryPoint& b)
{
    return keyOf(a) < keyOf(b);
}

bool drivesEqual(const MacDriveEntryPoint& a, const MacDriveEntryPoint& b)
{
    return keyOf(a) == keyOf(b);
}

DriveList diffDrives(const DriveList& a, const DriveList& b)
{
    DriveList result;
    if (a.empty() && b.empty())
        return result;
    const auto ua = sortedUnique(a);
    const auto ub = sortedUnique(b);
    // The lists are picked by their lengths before de-duplication. Both are sorted the same way,
    // so one forward walk finds each minuend key missing from the subtrahend: a = {X, Y, Z}, b =
    // {Y} gives {X, Z}; a = {X}, b = {X, Y} gives {Y}.
    const auto& minuend = a.size() > b.size() ? ua : ub;
    const auto& subtrahend = a.size() > b.size() ? ub : ua;
    auto it = subtrahend.begin();
    for (const auto& m : minuend) {
        while (it != subtrahend.end() && it->first < m.first)
            ++it;
        if (it == subtrahend.end() || m.first < it->first)
            result.push_back(m.second);
    }
    return result;
}

} // namespace Talvo::DeviceDiscovery
