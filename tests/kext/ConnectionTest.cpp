// The user side's road to the kernel extension: a simulated machine with a drive whose nub runs the
// real driver, found in the registry as discovery finds it, and called through a connection.

#include "LeakBaseline.h"

#include <DeviceHashing.h>
#include <kernel/KernelLog.h>
#include <kernel/MemoryDescriptor.h>
#include <kernel/Task.h>
#include <registry/Connection.h>
#include <registry/KernelConnection.h>
#include <registry/Registry.h>
#include <scsi/KernelDrives.h>
#include <UserClientRecords.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;

std::string stringOf(reg::ObjectHandle e, const char* key)
{
    platform::ValueRef v(reg::copyProperty(e, key));
    return v && v->isKind(platform::ValueKind::String) ? v->utf8() : std::string("<none>");
}

// A missing property, or one that does not convert to a signed 64-bit number, gives -1, so a test
// expecting a real identifier cannot match it by accident.
long long numberOf(reg::ObjectHandle e, const char* key)
{
    platform::ValueRef v(reg::copyProperty(e, key));
    std::int64_t n = -1;
    if (!v || !v->numberValue(platform::NumberType::SInt64, n))
        return -1;
    return n;
}

// A chip that answers every command with good status: a read gets exactly the requested number of
// bytes, all 0x6B, and any other direction gets no data, so the disk's command log shows every
// command the driver sent.
class Bridge : public sim::ScsiBridgeModel {
public:
    sim::ScsiReply execute(const sim::ScsiCommand& command) override
    {
        Bytes data(command.direction == kernel::ScsiDirection::FromTargetToInitiator
                ? static_cast<std::size_t>(command.requested)
                : 0,
            0x6B);
        return sim::ScsiReply::good(std::move(data));
    }
};

// Each test gets a fresh machine with one drive whose disk runs the real driver; TearDown checks
// that nothing the test made outlives it.
class Connections : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The leak baseline is taken before the machine exists, so TearDown's comparison covers
        // everything built after it.
        baseline = std::make_unique<LeakBaseline>();
        machine = std::make_unique<sim::Machine>();
        // family() is virtual and called here rather than in a constructor, so a derived fixture's
        // override takes effect.
        kernelDrives = std::make_unique<sim::KernelDrives>(*machine, family());
        sim::DriveSpec spec;
        spec.vendorId = 0x174C;
        spec.productId = 0x1153;
        // Built with an explicit length of 9 so the trailing NUL stays in the string; the leading
        // space and the NUL are what the serial checks below rely on.
        spec.serial = std::string(" MIR0001\0", 9);
        spec.productName = "Bridge Disk";
        // 1 GiB.
        spec.size = 1ull << 30;
        drive = machine->plugDrive(spec);
        disk = kernelDrives->disk(*drive);
        disk->setBridge(std::make_shared<Bridge>());
        // Commands sent while the drive was attached are dropped, so tests that count logged
        // commands start from zero.
        disk->clearLog();
    }
    void TearDown() override
    {
        // Teardown runs drive, then drives, then machine, and only then compares against the
        // baseline and expects no driver, user client, prepared descriptor or mapping to remain.
        drive.reset();
        kernelDrives.reset();
        machine.reset();
        baseline->expectUnchanged();
        EXPECT_EQ(kernel::MetaClass::find("com_mirrane_IOSED01")->instanceCount(), 0);
        EXPECT_EQ(kernel::MetaClass::find("com_mirrane_IOSEDUserClient01")->instanceCount(), 0);
        EXPECT_EQ(kernel::MemoryDescriptor::counters().prepared, 0);
        EXPECT_EQ(kernel::MemoryDescriptor::counters().mappings, 0);
    }
    // The legacy USB family by default; HostFamilyConnections overrides it.
    virtual sim::KernelDrives::UsbFamily family() const { return sim::KernelDrives::UsbFamily::Legacy; }

    // The driver service the way the application finds it: the first child of the drive's SCSI nub,
    // with the driver's class as its "IOClass".
    reg::ObjectHandle findDriver()
    {
        std::vector<reg::ObjectHandle> nubs;
        // Zero is success; the handles returned are each released in the loop below.
        EXPECT_EQ(reg::getMatchingServices(reg::matchingForClass("IOSCSIPeripheralDeviceNub"), nubs), 0);
        reg::ObjectHandle found = 0;
        for (reg::ObjectHandle nub : nubs) {
            std::vector<reg::ObjectHandle> children;
            reg::getChildren(nub, children);
            // Only a nub's first child is examined, and only the first match is kept; later nubs
            // are still walked so their handles get released.
            if (!children.empty() && found == 0 && stringOf(children[0], "IOClass") == "com_mirrane_IOSED01") {
                found = children[0];
                // Retained because every child handle is released just below; the caller owns the
                // returned reference and must release it, as each test does.
                reg::retain(found);
            }
            for (reg::ObjectHandle c : children)
                reg::release(c);
            reg::release(nub);
        }
        // Zero when no nub carries the driver.
        return found;
    }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::KernelDrives> kernelDrives;
    std::shared_ptr<sim::PlainDrive> drive;
    sim::ScsiDisk* disk = nullptr;

private:
    std::unique_ptr<LeakBaseline> baseline;
};

// One connection used the way the application uses it.
struct Session {
    reg::ConnectionHandle connection = 0;
    // All zero until a handshake succeeds; requests made before that are hashed with this zero
    // key.
    unsigned char key[8] = {};

    kernel::Return open()
    {
        std::size_t none = 0;
        // Open takes no input and no output.
        return reg::callMethod(connection, kSelectorOpen, nullptr, 0, nullptr, &none);
    }
    InitOutputStruct handshake(kernel::Return* rc = nullptr)
    {
        InitInputStruct in { kUserClientHandshakeMagic };
        InitOutputStruct out {};
        std::size_t size = sizeof out;
        const kernel::Return r = reg::callMethod(connection, kSelectorHandshake, &in, sizeof in, &out, &size);
        if (rc != nullptr)
            *rc = r;
        // The key is derived only when both the call and the reply's status succeed; otherwise it
        // keeps its previous value.
        if (r == kernel::kReturnSuccess && out.status == 0)
            DeviceHashing::initializeIv(key, kUserClientKeyDerivation, out.value);
        return out;
    }
    // Builds an IFSend-shaped request: the command block is copied up to 12 bytes and the rest
    // left zero, the buffer is passed by address, and the digest is keyed by the session key.
    IFSendInputStruct request(const Bytes& cdb, std::uint16_t code, Bytes& data, bool send)
    {
        IFSendInputStruct r {};
        r.transport = kTransportSCSI;
        std::copy_n(cdb.begin(), std::min<std::size_t>(12, cdb.size()), r.cdb);
        r.bufferAddress = reinterpret_cast<std::uintptr_t>(data.data());
        r.bufferSize = static_cast<std::uint32_t>(data.size());
        r.commandCode = code;
        // The command code is hashed little-endian: 0xD1 becomes the bytes D1 00.
        unsigned char codeBytes[2] = { static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8) };
        DeviceHashing h(key);
        // For a send the digest also covers the data, with the length passed as the low byte of
        // its size: for the 300-byte buffer that is 300 & 0xFF = 44.
        if (send)
            h.hash(r.cdb, 12, data.data(), static_cast<unsigned char>(data.size() & 0xFF), codeBytes, 2);
        else
            h.hash(r.cdb, 12, codeBytes, 2, nullptr, 0);
        h.store(r.digest);
        return r;
    }
};

TEST_F(Connections, DriverPropertiesAppearWhereDiscoveryLooks)
{
    const reg::ObjectHandle driver = findDriver();
    ASSERT_NE(driver, 0u);
    // The driver trims the stored serial: " MIR0001" plus NUL becomes "MIR0001".
    EXPECT_EQ(stringOf(driver, "Mirrane_Serial_Number"), "MIR0001");
    EXPECT_EQ(stringOf(driver, "Mirrane_Driver_Version"), "1.0.0d1");
    EXPECT_EQ(stringOf(driver, "Mirrane_Product_Revision"), "0100");
    EXPECT_EQ(stringOf(driver, "Mirrane_Model_Name"), "Bridge Disk");
    EXPECT_EQ(numberOf(driver, "idVendor"), 0x174C);
    EXPECT_EQ(numberOf(driver, "Mirrane_Model_ID"), 0x1153);
    platform::ValueRef icon(reg::copyProperty(driver, "IOMediaIcon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->get("IOBundleResourceFile")->utf8(), "USBHD.icns");
    // The disk's BSD name lies below the driver.
    platform::ValueRef bsd(reg::searchProperty(driver, reg::kBSDNameKey, reg::SearchRecursive));
    ASSERT_TRUE(bsd);
    EXPECT_EQ(bsd->utf8(), drive->bsdName());
    reg::release(driver);
}

TEST_F(Connections, AllSevenSelectorsFromTheUserSide)
{
    const reg::ObjectHandle driver = findDriver();
    ASSERT_NE(driver, 0u);
    Session s;
    ASSERT_EQ(reg::openConnection(driver, 0, s.connection), 0);
    EXPECT_EQ(s.open(), kernel::kReturnSuccess);
    const InitOutputStruct init = s.handshake();
    EXPECT_EQ(init.status, 0u);
    // A successful handshake must have derived a key that is not all zero.
    EXPECT_FALSE(DeviceHashing::IsNull(s.key));

    // 2: data out to a vendor block.
    Bytes out(300);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i);
    // The two-byte command block is padded with zeros to 12 bytes.
    IFSendInputStruct send = s.request({ 0xC0, 0x12 }, 0xD1, out, true);
    // Filled with all ones so a reply the driver never writes fails the status check.
    IFSendOutputStruct sendReply { 0xFFFFFFFFu };
    std::size_t size = sizeof sendReply;
    EXPECT_EQ(
        reg::callMethod(s.connection, kSelectorIFSend, &send, sizeof send, &sendReply, &size), kernel::kReturnSuccess);
    // The reported size is the output structure's 4 bytes.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(sendReply.status, 0u);
    // Exactly one command reached the bridge, carrying the same 300 bytes.
    ASSERT_EQ(disk->commandLog().size(), 1u);
    EXPECT_EQ(disk->commandLog()[0].command.dataOut, out);

    // 3: the emulated IDENTIFY, checked against the reply digest.
    Bytes identify(512, 0xEE);
    IFRecvInputStruct recv = s.request({}, 0xEC, identify, false);
    IFRecvOutputStruct recvReply {};
    size = sizeof recvReply;
    EXPECT_EQ(
        reg::callMethod(s.connection, kSelectorIFRecv, &recv, sizeof recv, &recvReply, &size), kernel::kReturnSuccess);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(recvReply.status, 0u);
    EXPECT_EQ(recvReply.transferred, 512u);
    // "Bridge Disk" and the page's serial " MIR0001" + NUL (9 bytes: 4 whole words, untrimmed), each
    // pair of bytes swapped.
    EXPECT_EQ(std::string(identify.begin() + 54, identify.begin() + 70), "rBdiegD si k    ");
    EXPECT_EQ(std::string(identify.begin() + 20, identify.begin() + 30), std::string("M RI0010\0\0", 10));
    {
        DeviceHashing h(s.key);
        // The whole 512-byte reply is hashed with the session key and must match the digest the
        // driver sent back.
        h.hash(identify.data(), 512, nullptr, 0, nullptr, 0);
        EXPECT_TRUE(h.match(recvReply.digest));
    }

    // 4: medium on-line notice on the open client.
    MediaLineChangeInputStruct media { 1 };
    MediaLineChangeOutputStruct mediaReply { 0xFF };
    size = sizeof mediaReply;
    EXPECT_EQ(reg::callMethod(s.connection, kSelectorMediaOnOffLine, &media, sizeof media, &mediaReply, &size),
        kernel::kReturnSuccess);
    EXPECT_EQ(mediaReply.status, 0u);

    // 6: the interface version.
    VersionInputStruct version { 0 };
    VersionOutputStruct versionReply {};
    size = sizeof versionReply;
    EXPECT_EQ(reg::callMethod(s.connection, kSelectorGetVersion, &version, sizeof version, &versionReply, &size),
        kernel::kReturnSuccess);
    EXPECT_EQ(versionReply.major, 2u);
    EXPECT_EQ(versionReply.minor, 3u);
    EXPECT_EQ(versionReply.patch, 99u);

    // A size the method table does not have, and a selector it does not have.
    size = sizeof sendReply;
    // One byte short of the input size is refused as a bad argument; selector 7 lies past the
    // table and is unsupported.
    EXPECT_EQ(reg::callMethod(s.connection, kSelectorIFSend, &send, sizeof send - 1, &sendReply, &size),
        kernel::kReturnBadArgument);
    EXPECT_EQ(reg::callMethod(s.connection, 7, &send, sizeof send, &sendReply, &size), kernel::kReturnUnsupported);

    // 1: close, then the connection.
    std::size_t none = 0;
    EXPECT_EQ(reg::callMethod(s.connection, kSelectorClose, nullptr, 0, nullptr, &none), kernel::kReturnSuccess);
    EXPECT_EQ(reg::closeConnection(s.connection), 0);
    // After the connection is closed, its handle is an invalid destination.
    EXPECT_EQ(reg::callMethod(s.connection, kSelectorGetVersion, &version, sizeof version, &versionReply, &size),
        kernel::kReturnInvalidDestination);
    reg::release(driver);
}

TEST_F(Connections, ExclusiveAcrossProcessesAndAProcessThatDies)
{
    const reg::ObjectHandle driver = findDriver();
    // adopt takes over the reference withName created without adding another.
    kernel::Ref<kernel::Task> other = kernel::Ref<kernel::Task>::adopt(kernel::Task::withName("other"));
    Session first;
    {
        // Inside this scope the connection is opened as the "other" task; calls after it come from
        // the test's own process.
        reg::ScopedProcess as(other.get());
        ASSERT_EQ(reg::openConnection(driver, 0, first.connection), 0);
    }
    ASSERT_EQ(first.open(), kernel::kReturnSuccess);
    Session second;
    ASSERT_EQ(reg::openConnection(driver, 0, second.connection), 0);
    // While another process holds the driver open, a second open is refused.
    EXPECT_EQ(second.open(), kernel::kReturnExclusiveAccess);

    // The holder dies without closing: the kernel side lets the driver go.
    EXPECT_EQ(reg::processDied(first.connection), 0);
    EXPECT_EQ(second.open(), kernel::kReturnSuccess);
    EXPECT_EQ(reg::closeConnection(second.connection), 0);
    EXPECT_FALSE(kernelDrives->driver(*drive)->isOpen()) << "closing the connection closed the driver";
    reg::release(driver);
}

TEST_F(Connections, InterposedChangesAreCaught)
{
    const reg::ObjectHandle driver = findDriver();
    Session s;
    ASSERT_EQ(reg::openConnection(driver, 0, s.connection), 0);
    ASSERT_EQ(s.open(), kernel::kReturnSuccess);
    s.handshake();
    Bytes data(64, 0x21);

    struct Case {
        const char* name;
        reg::ConnectionInterposer interposer;
        std::uint32_t status;
    };
    // Captured by pointer so the interposer can flip a data byte after the digest was computed
    // over it.
    Bytes* buffer = &data;
    // Each tampered request must come back with status 12 and never reach the disk; a tampered
    // reply shows its forged status; the untouched case succeeds with status 0.
    const Case cases[] = {
        { "command block changed in flight",
            { [](std::uint32_t, Bytes& request) { request[12 + 3] ^= 0x01; }, nullptr, nullptr }, 12 },
        { "covered data changed before it is read",
            { nullptr, nullptr, [buffer](std::uint64_t, std::uint64_t) { (*buffer)[1] ^= 0x01; } }, 12 },
        { "reply changed on its way back",
            { nullptr, [](std::uint32_t, Bytes& reply, kernel::Return&) { reply[0] = 0x77; }, nullptr }, 0x77 },
        { "nothing changed", {}, 0 },
    };
    for (const Case& c : cases) {
        disk->clearLog();
        // Each case replaces the previous interposer; the last, empty one leaves none in place.
        ASSERT_EQ(reg::setConnectionInterposer(s.connection, c.interposer), 0);
        IFSendInputStruct r = s.request({ 0xC0 }, 0xD1, data, true);
        IFSendOutputStruct reply { 0xFFFFFFFFu };
        std::size_t size = sizeof reply;
        // The call's return code is not checked; only the status the reply carries matters here.
        reg::callMethod(s.connection, kSelectorIFSend, &r, sizeof r, &reply, &size);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(disk->commandLog().empty(), c.status == 12) << c.name;
    }
    EXPECT_EQ(reg::closeConnection(s.connection), 0);
    reg::release(driver);
}

// Run under ThreadSanitizer: a command in flight holds what it uses while the connection closes.
TEST_F(Connections, ClosingWhileACommandRunsOnAnotherThread)
{
    const reg::ObjectHandle driver = findDriver();
    // Twenty rounds give the close many chances to land while a command is inside the driver.
    for (int round = 0; round < 20; ++round) {
        Session s;
        ASSERT_EQ(reg::openConnection(driver, 0, s.connection), 0);
        ASSERT_EQ(s.open(), kernel::kReturnSuccess);
        s.handshake();
        std::atomic<int> accepted { 0 };
        std::atomic<bool> closed { false };
        std::atomic<bool> ended { false };
        std::thread commands([&] {
            // Sets ended however the thread exits, including the loop running out, so the wait
            // below cannot spin forever.
            struct End {
                std::atomic<bool>& ended;
                ~End() { ended = true; }
            } end { ended };
            Bytes data(64, 0x33);
            const IFSendInputStruct r = s.request({ 0xC0 }, 0xD1, data, true);
            // Until a call finds the connection gone (bounded, should the close never come).
            for (int i = 0; i < 100000; ++i) {
                IFSendInputStruct request = r;
                IFSendOutputStruct reply { 0xFFFFFFFFu };
                std::size_t size = sizeof reply;
                const kernel::Return rc
                    = reg::callMethod(s.connection, kSelectorIFSend, &request, sizeof request, &reply, &size);
                // A failure is taken as the close only once closed is set; an earlier invalid
                // destination just loops again.
                if (rc == kernel::kReturnInvalidDestination && closed)
                    return;
                if (rc == kernel::kReturnSuccess && reply.status == 0)
                    ++accepted;
            }
        });
        // Waits for at least one accepted command so the close happens while commands are running.
        while (accepted == 0 && !ended)
            std::this_thread::yield();
        EXPECT_GT(accepted, 0);
        EXPECT_EQ(reg::closeConnection(s.connection), 0);
        closed = true;
        commands.join();
    }
    // After every round the driver is left closed.
    EXPECT_FALSE(kernelDrives->driver(*drive)->isOpen());
    reg::release(driver);
}

TEST_F(Connections, UnpluggedDriveTakesNoConnections)
{
    const reg::ObjectHandle driver = findDriver();
    // The registry handle is still held, but the unplugged driver refuses new connections.
    machine->unplug(drive);
    reg::ConnectionHandle c = 0;
    EXPECT_EQ(reg::openConnection(driver, 0, c), platform::status::notAttached);
    reg::release(driver);
}

TEST_F(Connections, HandshakesOnDifferentDrivesDrawFromOneGenerator)
{
    sim::DriveSpec spec;
    spec.vendorId = 0x174C;
    spec.productId = 0x1153;
    // A different serial, so the second drive is a distinct device.
    spec.serial = "MIR0002";
    const auto second = machine->plugDrive(spec);
    constexpr int kRounds = 100;
    std::vector<std::uint64_t> values[2];
    const reg::ObjectHandle entries[2] = { drive->driver(), second->driver() };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Both threads handshake at the same time, each on its own drive.
        threads.emplace_back([&, t] {
            Session s;
            ASSERT_EQ(reg::openConnection(entries[t], 0, s.connection), 0);
            ASSERT_EQ(s.open(), kernel::kReturnSuccess);
            for (int i = 0; i < kRounds; ++i) {
                const InitOutputStruct out = s.handshake();
                values[t].push_back(std::uint64_t { out.value });
            }
            EXPECT_EQ(reg::closeConnection(s.connection), 0);
        });
    }
    for (auto& th : threads)
        th.join();
    // 200 values in the set means no value repeated within a drive or across both.
    std::set<std::uint64_t> all(values[0].begin(), values[0].end());
    all.insert(values[1].begin(), values[1].end());
    EXPECT_EQ(all.size(), 2u * kRounds) << "no value is handed out twice";
}

class HostFamilyConnections : public Connections {
protected:
    sim::KernelDrives::UsbFamily family() const override { return sim::KernelDrives::UsbFamily::Host; }
};

// This build's variant looks for the legacy interface class; on the host family it finds the interface
// only through the name the interface gives itself, which the model-name step does not look at.
TEST_F(HostFamilyConnections, LegacyVariantOnTheHostFamily)
{
    const reg::ObjectHandle driver = findDriver();
    ASSERT_NE(driver, 0u);
    EXPECT_EQ(numberOf(driver, "idVendor"), 0x174C);
    EXPECT_EQ(numberOf(driver, "idProduct"), 0x1153);
    EXPECT_EQ(stringOf(driver, "Mirrane_Model_Name"), "<none>");
    reg::release(driver);
}

} // namespace
