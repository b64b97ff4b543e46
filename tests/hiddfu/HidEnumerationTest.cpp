/*
 * Tests HIDEnumerator::enumerate against a simulated machine. Devices are plugged through the
 * machine's peripherals, enumerate is called with vendor and product filters, and the returned
 * records are compared field by field with what was plugged. Two tests also count registry
 * references before and after, to show that enumeration leaves none held. The last test forces
 * failures with a path too long for its buffer and with a failed matching call.
 */
#include "hid/HIDEnumerator.h"
#include "HidConfigs.h"
#include "Machine.h"

#include <gtest/gtest.h>

namespace reg = platform::registry;

namespace {

// Keeps only the serial numbers, in order, so a case checks both which devices matched and their
// registry order.
std::vector<std::wstring> serials(const std::vector<Talvo::HIDInfo>& infos)
{
    std::vector<std::wstring> out;
    for (const auto& i : infos)
        out.push_back(i.serialNumber);
    return out;
}

} // namespace

TEST(HidEnumeration, FiltersByIdentifiersInRegistryOrder)
{
    sim::Machine machine;
    auto& p = machine.peripherals();
    p.plugHid(hidConfig(0x2E7A, 0x0200, "A"));
    // Plugged with a count of 2, so B appears twice in every list that admits it.
    p.plugHid(hidConfig(0x2E7A, 0x0300, "B"), 2);
    p.plugHid(hidConfig(0x1234, 0x0200, "C"));
    p.plugHid(hidConfig(0x8087, 0xA001, "H"));

    struct Case {
        uint16_t vid;
        uint16_t pid;
        std::vector<std::wstring> serials;
    };
    // Zero in either identifier matches any value: {0, 0x0200} yields A and C, which share a
    // product id under different vendors.
    const std::vector<Case> cases = {
        { 0, 0, { L"A", L"B", L"B", L"C", L"H" } }, { 0x2E7A, 0, { L"A", L"B", L"B" } },
        { 0x2E7A, 0x0300, { L"B", L"B" } }, { 0, 0x0200, { L"A", L"C" } }, { 0x9999, 0, {} },
        { 0x8087, 0xA001, { L"H" } }, // identifiers with the top bit set
    };
    // The count taken before the loop must match the one after, so no enumerate call may keep a
    // reference.
    const size_t refs = reg::heldReferences();
    for (const Case& c : cases)
        EXPECT_EQ(serials(Talvo::HIDEnumerator::enumerate(c.vid, c.pid)), c.serials) << c.vid << " " << c.pid;
    EXPECT_EQ(reg::heldReferences(), refs);
}

TEST(HidEnumeration, RecordCarriesTheDeviceIdentity)
{
    sim::Machine machine;
    // The serial ends in UTF-8 bytes that the record must hold as the single wide character
    // U+00E9.
    sim::HidDeviceConfig c = hidConfig(0x2E7A, 0x0210, "SER-\xC3\xA9");
    c.releaseNumber = 0x0123;
    c.usagePage = 0xFF00;
    c.usage = 0x0001;
    c.maxInputReportSize = 65;
    c.maxOutputReportSize = 33;
    auto device = machine.peripherals().plugHid(c);
    const auto infos = Talvo::HIDEnumerator::enumerate(0x2E7A, 0x0210);
    ASSERT_EQ(infos.size(), 1u);
    const Talvo::HIDInfo& i = infos[0];
    std::string path;
    ASSERT_EQ(reg::getPath(device->hidEntries()[0], path), platform::status::success);
    std::wstring widePath;
    // The unsigned char cast stops bytes of 0x80 and above from sign-extending, so the path widens
    // byte by byte.
    for (char ch : path)
        widePath.push_back(static_cast<unsigned char>(ch));
    EXPECT_EQ(i.path, widePath);
    EXPECT_EQ(i.vendorId, 0x2E7A);
    EXPECT_EQ(i.productId, 0x0210);
    EXPECT_EQ(i.serialNumber, L"SER-\u00E9");
    EXPECT_EQ(i.releaseNumber, 0x0123);
    EXPECT_EQ(i.manufacturer, L"Maker SER-\u00E9");
    EXPECT_EQ(i.product, L"Product SER-\u00E9");
    EXPECT_EQ(i.usagePage, 0xFF00);
    EXPECT_EQ(i.usage, 0x0001);
    EXPECT_EQ(i.marker, 0xFF);
    EXPECT_EQ(i.maxInputReportSize, 65);
    EXPECT_EQ(i.maxOutputReportSize, 33);
}

TEST(HidEnumeration, OneUnreadablePathEmptiesTheList)
{
    sim::Machine machine;
    machine.peripherals().plugHid(hidConfig(0x2E7A, 0x0200, "A"));
    ASSERT_EQ(Talvo::HIDEnumerator::enumerate(0, 0).size(), 1u);

    // A device deep enough that its path does not fit the 512-byte path buffer.
    std::vector<reg::ObjectHandle> chain;
    const reg::ObjectHandle root = reg::root();
    reg::ObjectHandle parent = root;
    // Five hub names of about 121 bytes each add over 600 bytes to the deep device's path.
    for (int i = 0; i < 5; ++i) {
        const reg::ObjectHandle hub = reg::createEntry(reg::kServiceClass, std::string(120, 'h') + std::to_string(i));
        reg::attach(hub, parent);
        reg::registerService(hub);
        parent = hub;
        chain.push_back(hub);
    }
    auto deep = std::make_shared<sim::HidDevice>(hidConfig(0x2E7A, 0x0201, "D"));
    const reg::ObjectHandle usb = deep->publish(parent);
    const size_t refs = reg::heldReferences();
    // One unreadable path empties even the unfiltered list that held A a moment ago.
    EXPECT_TRUE(Talvo::HIDEnumerator::enumerate(0, 0).empty());
    EXPECT_EQ(reg::heldReferences(), refs);
    // The other filter does not meet the deep device and lists as before.
    EXPECT_EQ(Talvo::HIDEnumerator::enumerate(0x2E7A, 0x0200).size(), 1u);

    // A single failed matching call also yields an empty list, not a partial one.
    reg::failNextMatchingCalls(1);
    EXPECT_TRUE(Talvo::HIDEnumerator::enumerate(0x2E7A, 0x0200).empty());

    deep->unpublish();
    reg::release(usb);
    reg::terminate(chain.front());
    for (reg::ObjectHandle hub : chain)
        reg::release(hub);
    // The handle from root() is released last, after the chain built under it.
    reg::release(root);
}
