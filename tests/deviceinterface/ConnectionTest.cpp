/*
 * Tests the Mac device interface's link to the extension's driver service on a simulated machine,
 * from naming and lookup to the connection's life and the digests its commands carry. SetUp plugs
 * one drive as disk3 and lets a shared KextScript answer as the driver's user client; the script
 * records the selectors, requests and keys it sees, and each test sets its fields to shape the
 * replies. Fields are read and reset under the script's mutex. TearDown checks the leak baseline
 * first, then removes the client factory before it drops the drive and then the machine.
 */
#include "ScriptedKextClient.h"

#include "Clock.h"
#include "DeviceInterfaceMacATA.h"
#include "DeviceInterfaceMacSCSI.h"
#include "DriverServiceLookup.h"
#include "LeakBaseline.h"
#include "Machine.h"

#include <registry/Registry.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every drive the tests plug shares these identifiers and differs only by serial and unit; unit 3
// is the drive the fixture opens as disk3.
sim::DriveSpec kextDrive(int unit, const std::string& serial)
{
    sim::DriveSpec spec;
    spec.vendorId = 0x174C;
    spec.productId = 0x55AA;
    spec.serial = serial;
    spec.bsdUnit = unit;
    return spec;
}

// The digest as the contract lays it out, computed in one go over the bytes fed: seed from key bytes
// 0 to 3 (big-endian), then the blocks, then key bytes 6, 5, 4, 3.
std::uint64_t contractDigest(const std::vector<unsigned char>& key, Bytes fed)
{
    // The key bytes go after the fed bytes, highest first. The seed is key bytes 0 to 3 read
    // big-endian: a key starting 01 02 03 04 seeds with 0x01020304. `fed` is taken by value, so
    // the caller's bytes stay unchanged.
    fed.insert(fed.end(), { key[6], key[5], key[4], key[3] });
    const std::uint64_t seed = (std::uint64_t(key[0]) << 24) | (key[1] << 16) | (key[2] << 8) | key[3];
    return XXH64(fed.data(), fed.size(), seed);
}

// Reads eight bytes little-endian by shifting in p[7] first and p[0] last: bytes 01 00 00 00 00 00
// 00 00 give 1. The request's digest is compared in this order.
std::uint64_t le64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ConnectionTest : public ::testing::Test {
protected:
    // The baseline is taken after the machine, drive and script exist, so TearDown compares only
    // what the test body leaves behind.
    void SetUp() override
    {
        machine = std::make_unique<sim::Machine>();
        drive = machine->plugDrive(kextDrive(3, "SN-A1B2C3"));
        script = std::make_shared<KextScript>();
        serveScripted(drive->driver(), script);
        baseline = std::make_unique<LeakBaseline>();
    }
    // The leak check runs before the fixture releases anything of its own, and the factory is
    // cleared while the drive still exists.
    void TearDown() override
    {
        baseline->expectUnchanged();
        reg::setUserClientFactory(drive->driver(), nullptr);
        drive.reset();
        machine.reset();
    }

    // Opening the interface by its BSD name sends no selector; a connection is made only by
    // ServiceConnectStatus::open or by a command.
    std::shared_ptr<DeviceInterfaceMacBase> openedScsi(const char* name = "disk3")
    {
        auto device = std::make_shared<DeviceInterfaceMacSCSI>(name, nullptr);
        EXPECT_EQ(device->Open(), 0);
        return device;
    }

    // Returns a copy taken under the lock, so the caller never reads the list while the scripted
    // client appends to it.
    std::vector<std::uint32_t> selectors()
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        return script->selectors;
    }

    std::unique_ptr<sim::Machine> machine;
    std::shared_ptr<sim::PlainDrive> drive;
    std::shared_ptr<KextScript> script;
    std::unique_ptr<LeakBaseline> baseline;
};

TEST_F(ConnectionTest, FactoryNameRules)
{
    struct Case {
        const char* name;
        bool created;
        DeviceInterfaceAccess access;
        const char* deviceName;
    };
    // A "scsi:" prefix gives SCSI access and a bare name gives ATA pass-through; the name is kept
    // without the prefix. disk12 is not plugged in this test, and disk9 does not exist.
    const Case cases[] = {
        { "disk3", true, DeviceInterfaceAccessATAPassThrough, "disk3" },
        { "scsi:disk3", true, DeviceInterfaceAccessSCSI, "disk3" },
        { "disk12", false, {}, "" },
        { "disk9", false, {}, "" }, // no such disk: the probe fails
        { "scsi:disk9", false, {}, "" },
        { "scsi:", false, {}, "" },
        { "", false, {}, "" },
        { nullptr, false, {}, "" },
    };
    for (const Case& c : cases) {
        const auto device = DeviceInterface::Create(c.name, nullptr);
        ASSERT_EQ(static_cast<bool>(device), c.created) << (c.name ? c.name : "null");
        if (device) {
            EXPECT_EQ(device->getAccess(), c.access) << c.name;
            EXPECT_EQ(device->DeviceName(), c.deviceName) << c.name;
            EXPECT_FALSE(device->IsOpen()) << "the probe closes again";
        }
    }
    EXPECT_TRUE(selectors().empty()) << "probing opens no connection";
}

TEST_F(ConnectionTest, SerialLookupAndBsdNameBySerial)
{
    auto bySerial = std::make_shared<DeviceInterfaceMacSCSI>("SN-A1B2C3", nullptr);
    // The serial resolves to the BSD name before Open, and Open then reaches the very driver
    // service of the plugged drive.
    EXPECT_EQ(bySerial->DeviceName(), "disk3");
    ASSERT_EQ(bySerial->Open(), 0);
    EXPECT_EQ(bySerial->getConnectStatus().getDeviceService(), drive->driver());
    bySerial->Close();

    // A serial published in reverse order is found by the service lookup, not by the name lookup.
    auto reversed = kextDrive(4, "REV12345");
    // The driver publishes the serial reversed: Open still succeeds through the service lookup,
    // but no BSD name is found, so DeviceName stays empty.
    reversed.driverSerial = std::string("54321VER");
    auto reversedDrive = machine->plugDrive(reversed);
    auto byReversed = std::make_shared<DeviceInterfaceMacATA>("REV12345", nullptr);
    EXPECT_EQ(byReversed->Open(), 0);
    EXPECT_EQ(byReversed->DeviceName(), "");
    byReversed->Close();

    auto unknown = std::make_shared<DeviceInterfaceMacATA>("NOSUCHSERIAL", nullptr);
    EXPECT_EQ(unknown->Open(), DI_NO_SERVICE);
    EXPECT_FALSE(unknown->IsOpen());
    machine->unplug(reversedDrive);
}

TEST_F(ConnectionTest, OnlyTheFirstChildOfANubIsTheDriver)
{
    // A nub whose first child belongs to another driver, with the extension's class as second child.
    auto older = kextDrive(5, "OLD00001");
    older.driverClass = "com_Talvo_ScsiType00";
    auto olderDrive = machine->plugDrive(older);
    const reg::ObjectHandle late = reg::createEntry("IOService", "late");
    reg::attach(late, olderDrive->nub());
    reg::setProperty(late, "IOClass", platform::ValueRef(platform::Value::stringFromUtf8(kKextDriverClass)).get());
    reg::setProperty(late, "BSD Name", platform::ValueRef(platform::Value::stringFromUtf8("disk5")).get());
    reg::registerService(late);

    // For every parent service name, the later child with the extension's class and disk5 is not
    // taken as the driver.
    for (const char* nub : _PARENT_SERVICE_NAMES)
        EXPECT_EQ(findDriverServiceByBSDName(nub, "disk5"), 0u) << nub;
    std::vector<std::string> names { "stale" };
    DeviceInterfaceMacBase::ListDrives(names);
    // The list is cleared first: "stale" is gone and only disk3 remains.
    EXPECT_EQ(names, std::vector<std::string> { "disk3" });

    reg::terminate(late);
    reg::release(late);
    machine->unplug(olderDrive);
}

TEST_F(ConnectionTest, EnumerationListsEachServedDiskOnce)
{
    auto twelve = machine->plugDrive(kextDrive(12, "SN-TWELVE"));
    std::vector<std::string> names { "disk3" };
    DeviceInterfaceMacBase::EnumerateDevices(names);
    std::sort(names.begin(), names.end());
    // disk3 was already in the list and still shows once, beside disk12; the sort makes only the
    // set count, not its order.
    EXPECT_EQ(names, (std::vector<std::string> { "disk12", "disk3" }));
    machine->unplug(twelve);
}

TEST_F(ConnectionTest, SharedConnectionIsCountedAndTornDownByTheLastHolder)
{
    auto device = openedScsi();
    ServiceConnectStatus& status = device->getConnectStatus();
    ASSERT_TRUE(status.open());
    ASSERT_TRUE(status.open());
    // Two opens make one connection: Open and Handshake are sent once, and the count goes to 2.
    EXPECT_EQ(selectors(), (std::vector<std::uint32_t> { kSelectorOpen, kSelectorHandshake }));
    EXPECT_EQ(status.getOpenCount(), 2);
    EXPECT_FALSE(DeviceHashing::IsNull(status.getHash()));
    EXPECT_EQ(reg::openConnections(), 1u + 0u);

    EXPECT_TRUE(status.close());
    // The first close only lowers the count. The second sends Close, clears the key, and leaves
    // the status invalid and the connection 0.
    EXPECT_EQ(selectors().size(), 2u) << "the first close calls nothing";
    EXPECT_FALSE(DeviceHashing::IsNull(status.getHash()));
    EXPECT_TRUE(status.close());
    EXPECT_EQ(selectors().back(), kSelectorClose);
    EXPECT_TRUE(DeviceHashing::IsNull(status.getHash()));
    EXPECT_EQ(status.getStatus(), kernel::kReturnInvalidDestination);
    EXPECT_EQ(status.getConnection(), 0u);

    // A further close still reports success and sends nothing more.
    EXPECT_TRUE(status.close()) << "closing a closed connection";
    EXPECT_EQ(selectors().size(), 3u);
    device->Close();
}

TEST_F(ConnectionTest, OpenFailures)
{
    struct Case {
        const char* what;
        std::function<void(KextScript&)> arrange;
        bool opens;
        bool keyed;
        std::vector<std::uint32_t> calls;
    };
    const Case cases[] = {
        { "exclusive access twice, then free", [](KextScript& s) { s.exclusiveTimes = 2; }, true, true,
            { kSelectorOpen, kSelectorOpen, kSelectorOpen, kSelectorHandshake } },
        { "driver open refused", [](KextScript& s) { s.openResult = kernel::kReturnNotAttached; }, false, false,
            { kSelectorOpen } },
        { "handshake answered with status 12", [](KextScript& s) { s.handshakeStatus = 12; }, true, false,
            { kSelectorOpen, kSelectorHandshake } },
        { "handshake call refused", [](KextScript& s) { s.handshakeResult = kernel::kReturnError; }, true, false,
            { kSelectorOpen, kSelectorHandshake } },
    };
    for (const Case& c : cases) {
        {
            // Each case starts from a script that grants everything, and then changes only what it
            // arranges.
            std::lock_guard<std::mutex> lock(script->mutex);
            script->selectors.clear();
            script->exclusiveTimes = 0;
            script->openResult = kernel::kReturnSuccess;
            script->handshakeResult = kernel::kReturnSuccess;
            script->handshakeStatus = 0;
            c.arrange(*script);
        }
        auto device = openedScsi();
        ServiceConnectStatus& status = device->getConnectStatus();
        EXPECT_EQ(status.open(), c.opens) << c.what;
        // When the handshake fails, either by its status or by the call itself, open still returns
        // true but no key is held.
        EXPECT_EQ(!DeviceHashing::IsNull(status.getHash()), c.keyed) << c.what;
        EXPECT_EQ(selectors(), c.calls) << c.what;
        if (c.opens)
            status.close();
        // Every case leaves no registry connection behind, including the cases that opened and
        // were then closed.
        EXPECT_EQ(reg::openConnections(), 0u) << c.what;
        device->Close();
    }

    // No connection can be made at all, and no service at all.
    auto device = openedScsi();
    // The one failing connection open is enough to make open fail. After Close, open also fails,
    // because there is no service left to reach.
    reg::failNextConnectionOpens(1, platform::status::error);
    EXPECT_FALSE(device->getConnectStatus().open());
    device->Close();
    EXPECT_FALSE(device->getConnectStatus().open());
}

TEST_F(ConnectionTest, ExclusiveAccessRetryHasABound)
{
    // The retry sleeps between attempts: on a stepped clock its length is the sum of those sleeps, exact
    // whatever the machine's load.
    Talvo::ScopedSteppedClock stepped;
    // The driver refuses forever. On the stepped clock the retry's sleeps add up to at least 3 and
    // under 10 seconds. It ends with the exclusive-access status and no connection, and a later
    // command reports DI_NO_CONNECTION.
    script->exclusiveForever = true;
    auto device = openedScsi();
    const auto start = Talvo::Clock::steadyNow();
    EXPECT_FALSE(device->getConnectStatus().open());
    const auto waited = Talvo::Clock::steadyNow() - start;
    EXPECT_GE(waited, std::chrono::seconds(3));
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the retry gives up near its bound";
    EXPECT_EQ(device->getConnectStatus().getStatus(), kernel::kReturnExclusiveAccess);
    EXPECT_EQ(reg::openConnections(), 0u);
    unsigned char buffer[16];
    unsigned long transferred = 0;
    EXPECT_EQ(device->sendCmd(0x45, Bytes(12).data(), buffer, sizeof buffer, &transferred), DI_NO_CONNECTION);
    device->Close();
}

TEST_F(ConnectionTest, CommandStatusCodes)
{
    auto device = openedScsi();
    Bytes buffer(64);
    unsigned long transferred = 7;
    const Bytes cdb(12, 0);
    // Code 0x12 and a null buffer are refused before any selector is sent.
    EXPECT_EQ(device->sendCmd(0x12, cdb.data(), buffer.data(), 64, &transferred), DI_BAD_COMMAND);
    EXPECT_EQ(device->sendCmd(0x45, cdb.data(), nullptr, 64, &transferred), DI_NO_BUFFER);
    EXPECT_TRUE(selectors().empty()) << "refused before any connection";

    script->replyData = Bytes(64, 0x5A);
    script->tamperReplyDigest = true;
    // A reply whose digest does not match its data gives DI_BAD_HASH.
    EXPECT_EQ(device->sendCmd(0x45, cdb.data(), buffer.data(), 64, &transferred), DI_BAD_HASH);

    script->tamperReplyDigest = false;
    script->replyData.clear();
    script->replyStatus = 131;
    EXPECT_EQ(device->sendCmd(0x45, cdb.data(), buffer.data(), 64, &transferred), 131)
        << "0 bytes with a matching digest: the reply's own status";
    EXPECT_EQ(transferred, 0u);

    // A failed command call reads as no connection. After Close, the interface cannot connect
    // again, so the same code returns.
    script->commandCallResult = kernel::kReturnError;
    EXPECT_EQ(device->sendCmd(0xD1, cdb.data(), buffer.data(), 64, &transferred), DI_NO_CONNECTION);
    device->Close();
    EXPECT_EQ(device->sendCmd(0xD1, cdb.data(), buffer.data(), 64, &transferred), DI_NO_CONNECTION)
        << "a closed interface cannot connect";
}

TEST_F(ConnectionTest, ReplyClaimingMoreThanTheBufferIsRefused)
{
    auto device = openedScsi();
    // Exactly as large as asked for: with the count trusted, the digest would read beyond it.
    auto buffer = std::make_unique<std::uint8_t[]>(32);
    script->replyData = Bytes(32, 0x11);
    // The reply claims 4096 bytes for a 32-byte buffer. The interface reports DI_BAD_HASH and
    // resets the count, here from 99 to 0.
    script->replyTransferred = 4096;
    unsigned long transferred = 99;
    EXPECT_EQ(device->sendCmd(0xD0, Bytes(12).data(), buffer.get(), 32, &transferred), DI_BAD_HASH);
    EXPECT_EQ(transferred, 0u);
    device->Close();
}

TEST_F(ConnectionTest, RequestDigestsFollowTheContract)
{
    auto device = openedScsi();
    const Bytes cdb = { 0xA1, 0x80, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    struct Case {
        const char* what;
        unsigned char code;
        std::size_t length;
        std::size_t digested; // data bytes the digest covers
    };
    // Data in (0x45) digests only the block and the code. For data out, the expected counts are
    // what is left after whole 512-byte blocks: 600 leaves 88, 512 and 0 leave none, and 200 is
    // digested whole.
    const Case cases[] = {
        { "data in: block and code only", 0x45, 600, 0 },
        { "data out of 600 bytes: its first 88", 0x47, 600, 88 },
        { "data out of 512 bytes: none", 0x47, 512, 0 },
        { "data out of 200 bytes: all", 0xD1, 200, 200 },
        { "data out of 0 bytes", 0x47, 0, 0 },
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->requests.clear();
            script->keys.clear();
        }
        // The byte past the length is filled too, so a digest that read one byte too far would not
        // match.
        Bytes data(c.length + 1);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        unsigned long transferred = 0;
        ASSERT_EQ(device->sendCmd(c.code, cdb.data(), data.data(), static_cast<unsigned>(c.length), &transferred), 0)
            << c.what;
        ASSERT_EQ(script->requests.size(), 1u);
        const IFSendInputStruct& r = script->requests[0];
        EXPECT_EQ(r.transport, kTransportSCSI);
        EXPECT_EQ(r.bufferSize, c.length);
        EXPECT_EQ(r.commandCode, c.code);
        // The request names the caller's own buffer by its address.
        EXPECT_EQ(r.bufferAddress, reinterpret_cast<std::uintptr_t>(data.data()));
        const Bytes code = { c.code, 0x00 };
        const Bytes covered(data.begin(), data.begin() + static_cast<long>(c.digested));
        // The fed bytes are the block, then the covered data, then the code and a zero byte.
        const Bytes fed = c.code == 0x45 ? concat({ cdb, code }) : concat({ cdb, covered, code });
        // The first recorded key is the one this command's connection got from its handshake.
        EXPECT_EQ(le64(r.digest), contractDigest(script->keys.at(0), fed)) << c.what;
    }
    device->Close();
}

TEST_F(ConnectionTest, EveryCommandHasItsOwnConnectionAndKey)
{
    auto device = openedScsi();
    Bytes data(16);
    unsigned long transferred = 0;
    ASSERT_EQ(device->sendCmd(0x47, Bytes(12).data(), data.data(), 16, &transferred), 0);
    ASSERT_EQ(device->sendCmd(0x47, Bytes(12).data(), data.data(), 16, &transferred), 0);
    // Each command opens, handshakes, sends and closes a connection of its own, so the two
    // commands get different keys and leave no client open.
    EXPECT_EQ(selectors(),
        (std::vector<std::uint32_t> { kSelectorOpen, kSelectorHandshake, kSelectorIFSend, kSelectorClose, kSelectorOpen,
            kSelectorHandshake, kSelectorIFSend, kSelectorClose }));
    ASSERT_EQ(script->keys.size(), 2u);
    EXPECT_NE(script->keys[0], script->keys[1]);
    EXPECT_EQ(script->clients, 0);
    device->Close();
}

} // namespace
