/*
 * Tests the device-identity and registry-property helpers against small in-memory registry trees.
 * Each case builds a Chain of five attached entries, reads from the middle one, and compares the
 * result as text, so numeric, string and SCSI answers share one form of expectation. The tables
 * pin down which keys each getter tries, in what order, and whether it searches toward children,
 * parents or both. Most tests call expectUnchanged on a LeakBaseline only after every Chain and
 * ValueRef in them has gone out of scope.
 */
#include "IOKitUtilities.h"
#include "LeakBaseline.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <functional>

namespace io = Talvo::IOKitUtilities;
namespace reg = platform::registry;
using platform::NumberType;
using platform::Value;
using platform::ValueRef;

namespace {

using Props = std::vector<std::pair<std::string, std::function<Value*()>>>;

// Each helper returns a factory rather than a Value, so one Props list can make a fresh Value for
// each entry it is applied to.
std::function<Value*()> s(const std::string& t)
{
    return [t] { return Value::stringFromUtf8(t); };
}
std::function<Value*()> n32(std::int64_t v)
{
    // Stored as a 32-bit signed number; n64 is used where a case needs a value wider than 32 bits.
    return [v] { return Value::number(NumberType::SInt32, v); };
}
std::function<Value*()> n64(std::int64_t v)
{
    return [v] { return Value::number(NumberType::SInt64, v); };
}
std::function<Value*()> b(bool v)
{
    return [v] { return Value::boolean(v); };
}

// grandparent -> parent -> start -> child -> grandchild, each with its own properties; getters start at
// `start`. Everything goes when the chain does.
class Chain {
public:
    // Builds the entries top-down: each is created, given its properties, attached under the
    // previous one (the first under the registry root) and registered, so each parent is in place
    // before its child is attached.
    Chain(
        const Props& grandparent, const Props& parent, const Props& start, const Props& child, const Props& grandchild)
    {
        reg::defineClass("TestNode", reg::kServiceClass);
        const reg::ObjectHandle top = reg::root();
        reg::ObjectHandle above = top;
        for (const Props* p : { &grandparent, &parent, &start, &child, &grandchild }) {
            // Names follow the vector size at creation, so the entries are node0 through node4 and
            // start() is node2, which GetServiceName checks below.
            const reg::ObjectHandle e = reg::createEntry("TestNode", "node" + std::to_string(m_entries.size()));
            for (const auto& kv : *p)
                reg::setProperty(e, kv.first, ValueRef(kv.second()).get());
            reg::attach(e, above);
            reg::registerService(e);
            m_entries.push_back(e);
            above = e;
        }
        // The root handle is only needed as the first parent and is released once all entries hang
        // below it.
        reg::release(top);
    }
    ~Chain()
    {
        // Terminating the grandparent takes the whole chain out of the registry; the loop then
        // drops the references the Chain kept.
        reg::terminate(m_entries.front());
        for (auto e : m_entries)
            reg::release(e);
    }
    // Index 2 is the middle entry, so every getter has two levels above and two below to search.
    reg::ObjectHandle start() const { return m_entries[2]; }

private:
    // Handles in order from grandparent to grandchild.
    std::vector<reg::ObjectHandle> m_entries;
};

} // namespace

TEST(IOKitUtilities, GettersFollowTheirKeyListsAndDirections)
{
    using Getter = std::function<std::string(reg::ObjectHandle)>;
    // IOObject releases its handle when destroyed (the bogus-handle check at the end shows that
    // release), so the wrapper first takes an extra reference; without it the Chain's own
    // reference would be released twice.
    auto held = [](auto f) {
        return [f](reg::ObjectHandle h) {
            reg::retain(h);
            Talvo::IOObject o(h);
            return f(o);
        };
    };
    const Getter productId = held([](const Talvo::IOObject& o) { return std::to_string(io::getProductID(o)); });
    const Getter vendorId = held([](const Talvo::IOObject& o) { return std::to_string(io::getVendorID(o)); });
    const Getter serial = held([](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getSerialNumber(o)); });
    const Getter bsd = held([](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getBSDName(o)); });
    const Getter vendorName = held([](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getVendorName(o)); });
    const Getter productName
        = held([](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getProductName(o)); });
    // These helpers take a plain handle rather than an IOObject, so no extra retain is made; all
    // read the key X.
    const Getter ushortX = [](reg::ObjectHandle h) { return std::to_string(io::GetServiceUShortProperty(h, "X")); };
    const Getter intX = [](reg::ObjectHandle h) { return std::to_string(io::GetServiceIntProperty(h, "X")); };
    const Getter u64X = [](reg::ObjectHandle h) { return std::to_string(io::GetServiceUInt64Property(h, "X")); };
    const Getter charX = [](reg::ObjectHandle h) { return std::to_string(io::GetServiceCharProperty(h, "X")); };
    const Getter stringX = [](reg::ObjectHandle h) { return io::GetServiceStringProperty(h, "X"); };
    // Joins the SCSI peripheral type with both classification flags so one expected string, such
    // as "5 optical", covers all three calls.
    const Getter scsi = [](reg::ObjectHandle h) {
        return std::to_string(io::GetDeviceSCSIType(h)) + (io::IsBlockStorageDevice(h) ? " block" : "")
            + (io::IsOpticalDevice(h) ? " optical" : "");
    };

    // Props lists follow the Chain constructor order; an empty list leaves that entry bare.
    struct Case {
        const char* what;
        Props grandparent, parent, start, child, grandchild;
        Getter getter;
        std::string expected;
    };
    // Worked numbers: a zero idProduct is passed over for Product_ID 0x1234, which is 4660;
    // 0x12345 keeps its low 16 bits 0x2345, which is 9029; 0x0BC2 is 3010; 0x100000005 cut to 32
    // bits is 5; -1 as an unsigned 64-bit value is 18446744073709551615; 0x1FF keeps the low byte
    // 0xFF, which as a signed char is -1. An empty serial string still counts as found, and a
    // downward hit of the wrong type stops the search rather than falling back to the parents.
    const Case cases[] = {
        { "zero idProduct, then Product_ID", {}, { { "Product_ID", n32(0x1234) } }, { { "idProduct", n32(0) } }, {}, {},
            productId, "4660" },
        { "no product key at all", {}, {}, {}, {}, {}, productId, "0" },
        { "product id read as signed 16 bits", { { "idProduct", n32(0x12345) } }, {}, {}, {}, {}, productId, "9029" },
        { "0xFFFF survives the signed read", {}, {}, {}, { { "idProduct", n32(0xFFFF) } }, {}, productId, "65535" },
        { "down (a grandchild) before up", { { "idVendor", n32(1) } }, {}, {}, {}, { { "idVendor", n32(2) } }, vendorId,
            "2" },
        { "last vendor key", {}, {}, {}, { { "Device Vendor ID", n32(0x0BC2) } }, {}, vendorId, "3010" },
        { "text instead of a number is skipped", { { "idVendor", s("1") } }, { { "Vendor_ID", n32(7) } }, {}, {}, {},
            vendorId, "7" },
        { "empty serial string wins", { { "USB Serial Number", s("S1") } }, { { "Serial Number", s("") } }, {}, {}, {},
            serial, "" },
        { "serial searched up only", {}, {}, {}, { { "Serial Number", s("below") } }, {}, serial, "" },
        { "numeric GUID is no serial", { { "GUID", n64(0x0090A9) } }, {}, {}, {}, {}, serial, "" },
        { "serial keys in order, not by distance", { { "Serial Number", s("far") } }, {},
            { { "USB Serial Number", s("near") } }, {}, {}, serial, "far" },
        { "BSD name below", {}, {}, {}, {}, { { "BSD Name", s("disk3") } }, bsd, "/dev/disk3" },
        { "BSD name never above", { { "BSD Name", s("disk0") } }, {}, {}, {}, {}, bsd, "" },
        { "BSD name not a string", {}, {}, {}, { { "BSD Name", n32(3) } }, {}, bsd, "" },
        { "vendor name keys in order", { { "USB Vendor Name", s("Usb") } }, { { "Vendor Name", s("Plain") } }, {}, {},
            {}, vendorName, "Usb" },
        { "vendor name last key", {}, {}, { { "Manufacturer", s("Maker") } }, {}, {}, vendorName, "Maker" },
        { "product name skips non-strings", { { "Model", s("M") } }, { { "Product Name", n32(1) } }, {}, {}, {},
            productName, "M" },
        { "wrong type found down is not looked for up", { { "X", n32(9) } }, {}, {}, { { "X", s("t") } }, {}, ushortX,
            "0" },
        { "up when down finds nothing", { { "X", n32(9) } }, {}, {}, {}, {}, ushortX, "9" },
        { "int missing", {}, {}, {}, {}, {}, intX, "-1" },
        { "int truncated to 32 bits", {}, {}, { { "X", n64(0x100000005) } }, {}, {}, intX, "5" },
        { "uint64 of a size", {}, {}, { { "X", n64(1000204886016) } }, {}, {}, u64X, "1000204886016" },
        { "uint64 of a negative", {}, {}, { { "X", n32(-1) } }, {}, {}, u64X, "18446744073709551615" },
        { "char of a boolean", {}, {}, { { "X", b(false) } }, {}, {}, charX, "-1" },
        { "char truncated", {}, {}, { { "X", n32(0x1FF) } }, {}, {}, charX, "-1" },
        { "char of 0", {}, {}, { { "X", n32(0) } }, {}, {}, charX, "0" },
        { "string property as UTF-8", {}, { { "X", s("\xC3\xA9") } }, {}, {}, {}, stringX, "\xC3\xA9" },
        { "string property of a number", {}, {}, { { "X", n32(1) } }, {}, {}, stringX, "" },
        { "no peripheral type", {}, {}, {}, {}, {}, scsi, "255" },
        { "peripheral type 0", {}, { { "Peripheral Device Type", n32(0) } }, {}, {}, {}, scsi, "0 block" },
        { "peripheral type 14", {}, {}, {}, { { "Peripheral Device Type", n32(14) } }, {}, scsi, "14 block" },
        { "peripheral type 5", {}, {}, { { "Peripheral Device Type", n32(5) } }, {}, {}, scsi, "5 optical" },
    };
    // Taken before any Chain exists and checked after the loop, once every Chain has been
    // destroyed.
    LeakBaseline baseline;
    for (const Case& c : cases) {
        // A fresh Chain per case keeps properties from leaking between cases; it is destroyed at
        // the end of each iteration.
        Chain chain(c.grandparent, c.parent, c.start, c.child, c.grandchild);
        EXPECT_EQ(c.getter(chain.start()), c.expected) << c.what;
    }
    baseline.expectUnchanged();
}

TEST(IOKitUtilities, EmptyHandleGivesEmptyIdentity)
{
    // A default IOObject holds handle 0; the numeric getters must give 0 for it and the string
    // getters an empty wide string.
    const Talvo::IOObject none;
    EXPECT_EQ(io::getProductID(none), 0);
    EXPECT_EQ(io::getVendorID(none), 0);
    EXPECT_EQ(io::getSerialNumber(none), L"");
    EXPECT_EQ(io::getBSDName(none), L"");
    EXPECT_EQ(io::getVendorName(none), L"");
    EXPECT_EQ(io::getProductName(none), L"");
    EXPECT_EQ(io::GetServiceName(0), "");
}

TEST(IOKitUtilities, RegistryHelpersAndOwnedReferences)
{
    LeakBaseline baseline;
    {
        // Start holds a dictionary and an array; only the child holds the BSD name, so the
        // type-ref lookup below must reach one level down.
        Chain chain({}, {},
            { { "Dict", [] { return Value::dictionary(); } }, { "List", [] { return Value::array(); } } },
            { { "BSD Name", s("disk9") } }, {});
        // Returned values are wrapped in ValueRef so they are released before the baseline check;
        // calls expected to give nullptr need no wrapper.
        ValueRef d(io::GetServiceDictionaryProperty(chain.start(), "Dict"));
        EXPECT_TRUE(d);
        // Asking for a dictionary under a key whose value is an array gives nullptr rather than
        // the array.
        EXPECT_EQ(io::GetServiceDictionaryProperty(chain.start(), "List"), nullptr);
        ValueRef a(io::GetServiceArrayProperty(chain.start(), "List"));
        EXPECT_TRUE(a);
        ValueRef any(io::GetServiceTypeRefProperty(chain.start(), "BSD Name"));
        ASSERT_TRUE(any);
        EXPECT_EQ(any->utf8(), "disk9");
        EXPECT_EQ(io::GetServiceName(chain.start()), "node2");
        // BSD name lookup needs a media entry; TestNode is not one.
        EXPECT_EQ(io::GetIORegistryEntryFromBSDName("disk9"), 0u);
    }
    baseline.expectUnchanged();
}

TEST(IOKitUtilities, SystemProfilerHelpers)
{
    LeakBaseline baseline;
    {
        // Builds a list shaped like profiler output: a non-dictionary, a dictionary of another
        // data type, and two dictionaries of the wanted type.
        ValueRef items(Value::array());
        ValueRef type(Value::stringFromUtf8("SPHardwareDataType"));
        ValueRef other(Value::dictionary());
        other->set("_dataType", ValueRef(Value::stringFromUtf8("SPMemoryDataType")).get());
        ValueRef hw(Value::dictionary());
        hw->set("_dataType", type.get());
        hw->set("_items", items.get());
        // The copy has the same _dataType as hw, so only position can decide between them; the
        // check below expects the original.
        ValueRef second(hw->copy());
        ValueRef list(Value::array());
        list->append(ValueRef(Value::number(NumberType::SInt32, 1)).get()); // not a dictionary
        list->append(other.get());
        list->append(hw.get());
        list->append(second.get());

        ValueRef found(io::FindDictionaryForDataType(list.get(), type.get()));
        EXPECT_EQ(found.get(), hw.get()); // the first in index order
        ValueRef missing(Value::stringFromUtf8("SPNothing"));
        EXPECT_EQ(io::FindDictionaryForDataType(list.get(), missing.get()), nullptr);
        ValueRef empty(Value::array());
        EXPECT_EQ(io::FindDictionaryForDataType(empty.get(), type.get()), nullptr);

        // The pointers compare equal, so the getter hands back the very array stored in hw.
        ValueRef got(io::GetItemsArrayFromDictionary(hw.get()));
        EXPECT_EQ(got.get(), items.get());
        // other has no _items key, so nothing is returned.
        EXPECT_EQ(io::GetItemsArrayFromDictionary(other.get()), nullptr);
    }
    baseline.expectUnchanged();
}

// For each identity getter, tries every key alone above, alone below, and against the next key
// placed nearer, so both the contents and the order of each key list are fixed.
TEST(IOKitUtilities, EveryKeyOfEveryIdentityListIsTriedInOrder)
{
    using Getter = std::function<std::string(const Talvo::IOObject&)>;
    struct List {
        const char* getter;
        std::vector<const char*> keys;
        bool numeric;
        bool down; // where a value is looked for besides up: the identifiers search down first
        Getter read;
    };
    const List lists[] = {
        { "getProductID", { "idProduct", "Product_ID", "Device Product ID" }, true, true,
            [](const Talvo::IOObject& o) { return std::to_string(io::getProductID(o)); } },
        { "getVendorID", { "idVendor", "Vendor_ID", "Device Vendor ID" }, true, true,
            [](const Talvo::IOObject& o) { return std::to_string(io::getVendorID(o)); } },
        { "getSerialNumber", { "Serial Number", "USB Serial Number", "GUID" }, false, false,
            [](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getSerialNumber(o)); } },
        { "getVendorName",
            { "USB Vendor Name", "Vendor Name", "FireWire Vendor Name", "Vendor Identification", "Vendor",
                "Manufacturer" },
            false, false, [](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getVendorName(o)); } },
        { "getProductName",
            { "Product Name", "USB Product Name", "FireWire Product Name", "Product Identification", "Product",
                "Model" },
            false, false, [](const Talvo::IOObject& o) { return Talvo::narrowToBytes(io::getProductName(o)); } },
    };
    LeakBaseline baseline;
    for (const List& l : lists) {
        // Numeric lists store 0x100 plus the key's index and string lists the key's own name, so a
        // result tells which key supplied it; for getProductID, Product_ID stores 0x101 and reads
        // back as "257".
        auto value = [&](std::size_t i) { return l.numeric ? n32(0x100 + static_cast<int>(i)) : s(l.keys[i]); };
        auto expected = [&](std::size_t i) { return l.numeric ? std::to_string(0x100 + i) : std::string(l.keys[i]); };
        // The Chain passed in is a temporary living until the end of the full EXPECT_EQ
        // expression, so the read happens before teardown; the retain balances the IOObject's
        // release.
        auto read = [&](const Chain& chain) {
            reg::retain(chain.start());
            return l.read(Talvo::IOObject(chain.start()));
        };
        for (std::size_t i = 0; i < l.keys.size(); ++i) {
            // Alone, on the grandparent: found going up.
            EXPECT_EQ(read(Chain({ { l.keys[i], value(i) } }, {}, {}, {}, {})), expected(i))
                << l.getter << " " << l.keys[i];
            // Alone, on the grandchild: found only by the getters that search down.
            EXPECT_EQ(read(Chain({}, {}, {}, {}, { { l.keys[i], value(i) } })),
                l.down ? expected(i) : std::string(l.numeric ? "0" : ""))
                << l.getter << " " << l.keys[i];
            // The earlier key wins even from farther away.
            if (i + 1 < l.keys.size()) {
                // The nearer later key sits on start and the earlier key on the grandparent; for
                // getVendorName with i=0, "USB Vendor Name" up top beats "Vendor Name" on start.
                EXPECT_EQ(read(Chain({ { l.keys[i], value(i) } }, {}, { { l.keys[i + 1], value(i + 1) } }, {}, {})),
                    expected(i))
                    << l.getter << " " << l.keys[i];
            }
        }
    }
    baseline.expectUnchanged();
}

TEST(IOKitUtilities, IOObjectOwnsOneHandle)
{
    LeakBaseline baseline;
    {
        Chain chain({}, {}, {}, {}, {});
        // The retain gives the IOObject its own reference; after both moves only c holds it, so
        // the single release at scope end leaves the count unchanged.
        reg::retain(chain.start());
        Talvo::IOObject a(chain.start());
        Talvo::IOObject b(std::move(a));
        EXPECT_EQ(a.get(), 0u);
        EXPECT_EQ(b.get(), chain.start());
        Talvo::IOObject c;
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_TRUE(c);
    }
    baseline.expectUnchanged();
    // Releasing an invalid handle reports the failure on stdout, which is captured here to check
    // the message.
    testing::internal::CaptureStdout();
    {
        Talvo::IOObject bogus(0xDEAD);
    }
    // The handle is printed in decimal: 0xDEAD is 57005.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Error - IOObjectRelease(handle=57005).\n");
}
