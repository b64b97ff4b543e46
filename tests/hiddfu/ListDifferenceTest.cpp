/*
 * Checks changedDevices, which returns the entries one list has beyond the other, taking the
 * longer list and falling back to the recorded one on equal lengths, with duplicates counted one
 * by one. It also checks that HIDInfo compares and sorts on path, then vendor, product, serial,
 * manufacturer and product text, ignoring usage, report sizes and release number.
 */
#include "observers/ListDifference.h"
#include "hid/HIDInfo.h"

#include <gtest/gtest.h>

TEST(ListDifference, LongerListMinusShorterRecordedWinsTies)
{
    struct Case {
        const char* name;
        std::vector<int> recorded;
        std::vector<int> current;
        std::vector<int> changed;
    };
    const std::vector<Case> cases = {
        { "nothing changed", { 1, 2 }, { 2, 1 }, {} },
        { "one came", { 1, 2 }, { 3, 1, 2 }, { 3 } },
        { "one went", { 1, 2, 3 }, { 3, 1 }, { 2 } },
        { "one went, another came: the gone one", { 1, 2 }, { 1, 5 }, { 2 } },
        { "two came, one went", { 1, 2 }, { 1, 7, 8 }, { 7, 8 } },
        { "first device", {}, { 4 }, { 4 } },
        { "last device", { 4 }, {}, { 4 } },
        { "twin records count one each", { 1 }, { 1, 1 }, { 1 } },
    };
    // For { 1, 2 } against { 1, 7, 8 } the current list is longer, so the result is 7 and 8; for {
    // 1, 2 } against { 1, 5 } the lengths tie and the recorded 2 comes back.
    for (const Case& c : cases)
        EXPECT_EQ(Talvo::changedDevices(c.recorded, c.current, std::less<int>()), c.changed) << c.name;
}

TEST(HIDInfo, OrderedByPathThenIdentityTextsOnly)
{
    Talvo::HIDInfo a;
    a.path = L"IOService:/usb@1/hid@0";
    a.vendorId = 0x2E7A;
    a.productId = 0x0100;
    a.serialNumber = L"S1";
    Talvo::HIDInfo b = a;
    // Fields outside the key do not tell two records apart.
    b.usage = 6;
    b.maxInputReportSize = 64;
    b.releaseNumber = 0x0210;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b || b < a);

    // Each lambda raises one key field from a's value, so the copy must sort after a and compare
    // unequal.
    const std::vector<std::function<void(Talvo::HIDInfo&)>> bumps = {
        [](auto& i) { i.path += L"1"; },
        [](auto& i) { i.vendorId++; },
        [](auto& i) { i.productId++; },
        [](auto& i) { i.serialNumber += L"x"; },
        [](auto& i) { i.manufacturer = L"M"; },
        [](auto& i) { i.product = L"P"; },
    };
    for (size_t k = 0; k < bumps.size(); ++k) {
        Talvo::HIDInfo c = a;
        bumps[k](c);
        EXPECT_TRUE(a < c) << k;
        EXPECT_FALSE(a == c) << k;
    }
    // The path decides before the vendor.
    Talvo::HIDInfo d = a;
    // "usb@0" sorts before "usb@1", so d comes first even with the largest vendor id.
    d.path = L"IOService:/usb@0/hid@0";
    d.vendorId = 0xFFFF;
    EXPECT_TRUE(d < a);
}
