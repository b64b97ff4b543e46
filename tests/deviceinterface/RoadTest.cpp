// The whole road of a vendor command in one process: discovery finds the drive, the pass-through looks
// up its driver and sends through it (the kernel extension with its connection, handshake and digests,
// or the older driver), and the simulated disk behind the drive receives the block.

#include "Clock.h"
#include "DeviceDiscovery.h"
#include "DeviceInterfaceMacBase.h"
#include "LeakBaseline.h"
#include "Logging.h"
#include "Machine.h"
#include "olddriver/ScsiType00Driver.h"
#include "passthrough/SCSIPassthrough.h"
#include "scsi/KernelDrives.h"
#include "scsi/ScsiDisk.h"

#include <kernel/Return.h>
#include <kernel/Task.h>
#include <registry/KernelConnection.h>
#include <UserClientRecords.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;
using Talvo::SCSICommandType;

namespace {

// The log file of this test binary, set up once.
class LogEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. The log goes to road.log under QUENLOW_TEST_TMP, or under the
    // working directory when that variable is unset.
    void SetUp() override
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        Talvo::Logging::enableLogging(
            Talvo::Logging::DebugLevel, std::string(tmp != nullptr ? tmp : ".") + "/road.log");
    }
};
// Registered during static initialisation; gtest takes ownership of the environment object.
const auto* const gLogEnvironment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

// The texts of the log lines written since construction, without their time, level and thread.
class LogTail {
public:
    // Remembers the log file's size at construction, so lines() returns only what was written
    // after that point.
    LogTail()
        : m_start(size())
    {
    }
    // Reads from the remembered offset and drops the first three fields, each ending in "] ". Each
    // search resumes two characters past the previous match, and a line with fewer than three such
    // fields is kept whole.
    std::vector<std::string> lines() const
    {
        std::ifstream in(Talvo::Logging::logFilePath());
        in.seekg(static_cast<std::streamoff>(m_start));
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) {
            // "[date time] [level] [thread] text"
            std::size_t at = 0;
            for (int i = 0; i < 3 && at != std::string::npos; ++i)
                at = line.find("] ", at == 0 ? 0 : at + 2);
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }
    // True when any new line starts with prefix; the file is read again on each call.
    bool has(const std::string& prefix) const
    {
        for (const std::string& l : lines()) {
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }

private:
    static std::size_t size()
    {
        std::ifstream in(Talvo::Logging::logFilePath(), std::ios::ate);
        // A log file that cannot be opened counts as size 0, so everything in it is read later.
        return in ? static_cast<std::size_t>(in.tellg()) : 0;
    }
    std::size_t m_start;
};

// Byte i is seed + 13·i modulo 256, so pattern(4, 0x11) is 11 1E 2B 38.
Bytes pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

// The vendor chip behind the disk: keeps what is written to it and answers reads with a pattern.
class VendorChip : public sim::ScsiBridgeModel {
public:
    // Holds the lock for the whole command, because several threads send at once. Each command
    // records how many registry connections are open at that moment. A data-out replaces written
    // with its data, so one with no data empties it; any other command is answered with
    // pattern(requested, 0x21).
    sim::ScsiReply execute(const sim::ScsiCommand& command) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connectionsDuringCommand.push_back(reg::openConnections());
        if (command.direction == kernel::ScsiDirection::FromInitiatorToTarget) {
            written = command.dataOut;
            return sim::ScsiReply::good();
        }
        return sim::ScsiReply::good(pattern(static_cast<std::size_t>(command.requested), 0x21));
    }
    std::mutex m_mutex;
    Bytes written;
    std::vector<std::size_t> connectionsDuringCommand;
};

// A USB drive of the maker's bridge vendor with the given product, serial and BSD unit.
sim::DriveSpec bridgeDrive(std::uint16_t productId, const std::string& serial, int unit)
{
    sim::DriveSpec spec;
    spec.vendorId = 0x174C;
    spec.productId = productId;
    spec.serial = serial;
    spec.size = 1ull << 30;
    spec.bsdUnit = unit;
    return spec;
}

// The drives discovery finds for a product.
Talvo::DeviceDiscovery::DriveList discover(std::uint16_t productId)
{
    return Talvo::DeviceDiscovery::getConnectedDrives(
        0x174C, productId, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
}

// Which driver the fixture puts behind the drive: the kernel extension or the older ScsiType00
// driver.
enum class Driver { Kext, Older };

const Bytes kRead = { 0xE0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
const Bytes kWrite = { 0xE1, 0x00, 0x02, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
const Bytes kSwitch = { 0xE2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };

// Builds the whole road for one driver. It creates the machine, its kernel-side drives, and a
// drive with the VendorChip behind its disk. It attaches the older driver when that is the
// parameter, then sets up the leak baseline, discovery and the pass-through.
class RoadTest : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override
    {
        machine = std::make_unique<sim::Machine>();
        kernelDrives = std::make_unique<sim::KernelDrives>(*machine);
        sim::DriveSpec spec = bridgeDrive(0x1153, "ROAD0001", unit);
        // Only the older driver needs its class named on the drive and a driver object attached
        // over the disk.
        if (GetParam() == Driver::Older)
            spec.driverClass = sim::ScsiType00Driver::kClassName;
        drive = machine->plugDrive(spec);
        disk = kernelDrives->disk(*drive);
        disk->setBridge(chip);
        if (GetParam() == Driver::Older)
            older = std::make_unique<sim::ScsiType00Driver>(drive->driver(), disk);
        // Taken before discovery and the pass-through are made; TearDown checks it only after
        // resetting both, so anything they kept would show.
        baseline = std::make_unique<LeakBaseline>();

        const auto drives = discover(0x1153);
        ASSERT_EQ(drives.size(), 1u);
        handle = drives.front();
        // Constructing the pass-through logs which driver it chose, and the tail starts just
        // before that so only that line is searched.
        LogTail log;
        passthrough = std::make_unique<Talvo::SCSIPassthrough>(handle);
        EXPECT_TRUE(log.has(
            GetParam() == Driver::Kext ? "Use new: com_mirrane_IOSED01" : "Use deprecated: com_Talvo_ScsiType00"));
        // Commands sent during setup are cleared, so each test sees only its own.
        disk->clearLog();
        // Counted once the pass-through exists, so any connection the drive handle keeps is
        // included; TearDown expects the same count after every test.
        idleConnections = reg::openConnections();
    }

    void TearDown() override
    {
        // Cleared first, so an interposer a test installed does not outlive that test.
        reg::setNewConnectionInterposer({});
        EXPECT_EQ(reg::openConnections(), idleConnections) << "a command left its connection open";
        // Objects are released after the connection check and before the leak check, which must
        // see the pass-through and the handle gone.
        passthrough.reset();
        handle.reset();
        baseline->expectUnchanged();
        older.reset();
        drive.reset();
        kernelDrives.reset();
        machine.reset();
    }

    bool send(SCSICommandType type, const Bytes& cdb, Bytes& data)
    {
        // An empty vector sends a null data pointer with length 0.
        return passthrough->sendCommand(type, data.size(), cdb, data.empty() ? nullptr : data.data());
    }

    std::vector<sim::ScsiDisk::LogEntry> diskLog() const { return disk->commandLog(); }

    int unit = 6;
    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::KernelDrives> kernelDrives;
    std::shared_ptr<sim::PlainDrive> drive;
    sim::ScsiDisk* disk = nullptr;
    std::shared_ptr<VendorChip> chip = std::make_shared<VendorChip>();
    std::unique_ptr<sim::ScsiType00Driver> older;
    std::unique_ptr<LeakBaseline> baseline;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> handle;
    std::unique_ptr<Talvo::SCSIPassthrough> passthrough;
    std::size_t idleConnections = 0;
};

TEST_P(RoadTest, BothDirectionsArriveIntact)
{
    Bytes in(512, 0xEE);
    // The 512 bytes read must replace all of the 0xEE filler with the chip's pattern.
    ASSERT_TRUE(passthrough->sendCommand(Talvo::SCSICommandTypeDataIn, 512, kRead, in.data()));
    EXPECT_EQ(in, pattern(512, 0x21));

    // 600 bytes: the digest covers only the first 88, the disk still gets them all.
    Bytes out = pattern(600, 0x05);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataOut, kWrite, out));
    EXPECT_EQ(chip->written, out);

    Bytes tunnelled = pattern(64, 0x40);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeTunnelDataOut, kWrite, tunnelled));
    EXPECT_EQ(chip->written, tunnelled);
    Bytes tunnelIn(512);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeTunnelDataIn, kRead, tunnelIn));
    EXPECT_EQ(tunnelIn, pattern(512, 0x21));

    // A mode switch: data out with no data bytes.
    Bytes none;
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataOut, kSwitch, none));
    // written is replaced, not appended to, so the data-out with no bytes leaves it empty.
    EXPECT_TRUE(chip->written.empty());

    const auto log = diskLog();
    // Five commands reached the disk; the last, the mode switch, asked for 0 bytes.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].command.cdb, kRead);
    EXPECT_EQ(log[0].command.direction, kernel::ScsiDirection::FromTargetToInitiator);
    EXPECT_EQ(log[1].command.cdb, kWrite);
    EXPECT_EQ(log[1].command.direction, kernel::ScsiDirection::FromInitiatorToTarget);
    EXPECT_EQ(log[4].command.requested, 0u);
}

TEST_P(RoadTest, CommandWithoutData)
{
    Bytes none;
    const bool sent = send(Talvo::SCSICommandTypeNoData, kSwitch, none);
    if (GetParam() == Driver::Kext) {
        // The kernel extension has no data-less command: nothing reaches the disk.
        EXPECT_FALSE(sent);
        EXPECT_TRUE(diskLog().empty());
    } else {
        EXPECT_TRUE(sent);
        ASSERT_EQ(diskLog().size(), 1u);
        EXPECT_EQ(diskLog()[0].command.direction, kernel::ScsiDirection::None);
        // Call 0 is the acquire, so call 1 is the command; its direction of 3 goes with having no
        // data.
        EXPECT_EQ(older->calls().at(1).direction, 3);
    }
}

TEST_P(RoadTest, SixteenByteBlock)
{
    Bytes block = kRead;
    // 16 bytes: kRead padded with zeros, with 0x7F in the last byte.
    block.resize(16);
    block[15] = 0x7F;
    Bytes in(32);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataIn, block, in));
    ASSERT_EQ(diskLog().size(), 1u);
    if (GetParam() == Driver::Kext) {
        EXPECT_EQ(diskLog()[0].command.cdb, kRead) << "the kernel extension receives bytes 0 to 11";
    } else {
        EXPECT_EQ(diskLog()[0].command.cdb, block);
        EXPECT_EQ(older->calls().at(1).cdbLength, 16);
    }
}

TEST_P(RoadTest, ShortReplyKeepsTheRestOfTheBuffer)
{
    sim::ScsiDisk::Fault shortReply;
    shortReply.kind = sim::ScsiDisk::FaultKind::UnderDeliver;
    // Of the 64 bytes asked for, the disk delivers 12 fewer, which is 52.
    shortReply.amount = 12;
    disk->injectFault(kRead[0], shortReply);
    Bytes in(64, 0xEE);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataIn, kRead, in));
    const Bytes expected = pattern(52, 0x21);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), in.begin()));
    // The last 12 bytes keep their 0xEE filler.
    EXPECT_EQ(Bytes(in.begin() + 52, in.end()), Bytes(12, 0xEE));
}

TEST_P(RoadTest, DiskFailureIsAFailedCommand)
{
    sim::ScsiDisk::Fault failing;
    failing.kind = sim::ScsiDisk::FaultKind::BadStatus;
    // Any command with kWrite's operation code comes back with check-condition status, which the
    // pass-through reports as failure.
    failing.status = kernel::kScsiStatusCheckCondition;
    disk->injectFault(kWrite[0], failing);
    Bytes out = pattern(32, 1);
    EXPECT_FALSE(send(Talvo::SCSICommandTypeDataOut, kWrite, out));
}

TEST_P(RoadTest, DriverOfAThirdClassIsRefusedQuietly)
{
    // The disk's driver entry now names another class: the pass-through sends nothing and logs nothing.
    reg::setProperty(
        drive->driver(), "IOClass", platform::ValueRef(platform::Value::stringFromUtf8("OtherDriver")).get());
    // Started after the property change, so it covers only the send.
    LogTail log;
    Bytes in(16);
    EXPECT_FALSE(send(Talvo::SCSICommandTypeDataIn, kRead, in));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(diskLog().empty());
}

// Each RoadTest runs once per driver, under the names Kext and OlderDriver.
INSTANTIATE_TEST_SUITE_P(Drivers, RoadTest, ::testing::Values(Driver::Kext, Driver::Older),
    [](const ::testing::TestParamInfo<Driver>& info) { return info.param == Driver::Kext ? "Kext" : "OlderDriver"; });

// --- The kernel extension's road ------------------------------------------------------------------

class KextRoadTest : public RoadTest {
protected:
    // Records the selectors of every connection opened from now on, and lets a test alter them.
    void watchConnections(std::function<void(std::uint32_t, std::vector<std::uint8_t>&)> onRequest = nullptr,
        std::function<void(std::uint32_t, std::vector<std::uint8_t>&, kernel::Return&)> onReply = nullptr)
    {
        // Only connections opened after this call get the interposer, so it sees the connections
        // each command opens for itself; a second call replaces the earlier hooks.
        reg::ConnectionInterposer interposer;
        interposer.onRequest = [this, onRequest](std::uint32_t selector, std::vector<std::uint8_t>& request) {
            {
                // Locked because commands, and therefore these hooks, may run on several threads
                // at once.
                std::lock_guard<std::mutex> lock(m_watchLock);
                selectors.push_back(selector);
            }
            if (onRequest)
                onRequest(selector, request);
        };
        interposer.onReply
            = [this, onReply](std::uint32_t selector, std::vector<std::uint8_t>& reply, kernel::Return& result) {
                  // A handshake reply of InitOutputStruct's size is read for its value, so a test
                  // can compare the values of different connections.
                  if (selector == kSelectorHandshake && reply.size() == sizeof(InitOutputStruct)) {
                      InitOutputStruct r;
                      std::memcpy(&r, reply.data(), sizeof r);
                      std::lock_guard<std::mutex> lock(m_watchLock);
                      handshakeValues.push_back(std::uint64_t { r.value });
                  }
                  if (onReply)
                      onReply(selector, reply, result);
              };
        reg::setNewConnectionInterposer(interposer);
    }

    std::mutex m_watchLock;
    std::vector<std::uint32_t> selectors;
    std::vector<std::uint64_t> handshakeValues;
};

TEST_P(KextRoadTest, EachCommandHasItsOwnConnectionHandshakeAndKey)
{
    std::vector<std::uint16_t> commandCodes; // as the requests carry them on the wire
    // The command code is read from the request's own bytes at its field offset, low byte first,
    // and only for IF-SEND and IF-RECV requests of the expected size.
    watchConnections([&](std::uint32_t selector, std::vector<std::uint8_t>& request) {
        if ((selector == kSelectorIFSend || selector == kSelectorIFRecv)
            && request.size() == sizeof(IFSendInputStruct)) {
            const std::size_t at = offsetof(IFSendInputStruct, commandCode);
            commandCodes.push_back(static_cast<std::uint16_t>(request[at] | request[at + 1] << 8));
        }
    });
    Bytes in(512);
    Bytes out = pattern(64, 3);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataIn, kRead, in));
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataOut, kWrite, out));
    // Each command runs open, handshake, transfer and close on a connection of its own. The read
    // goes as IF-RECV and the write as IF-SEND.
    EXPECT_EQ(selectors,
        (std::vector<std::uint32_t> { kSelectorOpen, kSelectorHandshake, kSelectorIFRecv, kSelectorClose, kSelectorOpen,
            kSelectorHandshake, kSelectorIFSend, kSelectorClose }));
    ASSERT_EQ(handshakeValues.size(), 2u);
    // Two connections, two handshakes, and two different values.
    EXPECT_NE(handshakeValues[0], handshakeValues[1]);
    EXPECT_EQ(commandCodes, (std::vector<std::uint16_t> { 0, 0 })) << "the pass-through's command code is 0";
    // While a command runs it has one connection of its own beside the drive handle's.
    EXPECT_EQ(chip->connectionsDuringCommand, (std::vector<std::size_t> { idleConnections + 1, idleConnections + 1 }));
}

TEST_P(KextRoadTest, DataTamperedInFlightWithinTheDigestIsRefused)
{
    struct Case {
        std::size_t offset;
        bool accepted;
    };
    // 600 bytes: the digest covers the first 88 (600 modulo 256), so only those are protected.
    for (const Case c : { Case { 10, false }, Case { 300, true } }) {
        Bytes out = pattern(600, 0x11);
        // The hook fires on each copy from user memory. Matching the buffer's start picks the copy
        // of the data itself, so the byte changes just as the kernel copies it.
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(out.data());
        reg::currentProcess()->setCopyInHook([&, address](std::uint64_t at, std::uint64_t) {
            if (at == address)
                out[c.offset] ^= 0xFF;
        });
        chip->written.clear();
        LogTail log;
        EXPECT_EQ(send(Talvo::SCSICommandTypeDataOut, kWrite, out), c.accepted) << c.offset;
        // Removed before the checks, so later copies run untouched.
        reg::currentProcess()->setCopyInHook(nullptr);
        if (c.accepted) {
            EXPECT_EQ(chip->written, out) << "the disk gets the altered byte";
        } else {
            EXPECT_TRUE(chip->written.empty());
            const auto lines = log.lines();
            // On refusal there are three lines: the failure, a dump of the block and a dump of the
            // data. "Data: " is 6 characters and each byte takes 3, so the first four bytes span
            // 18 characters; the flipped byte at 10 lies beyond them.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[0].rfind("SendCmd: call failed (2), error: ", 0), 0u) << lines[0];
            EXPECT_EQ(lines[1], "CDB: E1 00 02 58 00 00 00 00 00 00 00 00 ");
            EXPECT_EQ(lines[2].substr(0, 6 + 3 * 4), "Data: 11 1E 2B 38 ");
        }
    }
}

TEST_P(KextRoadTest, TamperedRepliesAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> tamper;
        const char* line;
    };
    // Tampering with the IF-RECV reply in two ways: flipping a bit of byte 2 breaks its digest,
    // and writing 1 << 20 at byte 12 claims 1048576 bytes for a 48-byte buffer. Each must fail
    // with exactly one log line.
    const Case cases[] = {
        { "digest altered", [](std::vector<std::uint8_t>& reply) { reply[2] ^= 0x01; }, "SendCmd: Bad hash " },
        { "count beyond the buffer",
            [](std::vector<std::uint8_t>& reply) {
                const std::uint32_t claimed = 1u << 20;
                std::memcpy(reply.data() + 12, &claimed, 4);
            },
            "SendCmd: Bad transferred count " },
    };
    for (const Case& c : cases) {
        // Set afresh for each case; the lambda holds c by reference, which stays valid through
        // that case's send.
        watchConnections(nullptr, [&](std::uint32_t selector, std::vector<std::uint8_t>& reply, kernel::Return&) {
            if (selector == kSelectorIFRecv && reply.size() == sizeof(IFRecvOutputStruct))
                c.tamper(reply);
        });
        // Exactly as large as asked for, so a read beyond it shows under the address sanitizer.
        auto in = std::make_unique<std::uint8_t[]>(48);
        LogTail log;
        EXPECT_FALSE(passthrough->sendCommand(Talvo::SCSICommandTypeDataIn, 48, kRead, in.get())) << c.what;
        EXPECT_EQ(log.lines(), std::vector<std::string> { c.line }) << c.what;
    }
}

TEST_P(KextRoadTest, ConnectionFaults)
{
    struct Case {
        const char* what;
        std::function<void(std::uint32_t, std::vector<std::uint8_t>&)> onRequest;
        std::function<void(std::uint32_t, std::vector<std::uint8_t>&, kernel::Return&)> onReply;
        const char* line;
    };
    // Faults on the connection itself: the open call is answered with not-permitted, or a
    // handshake request has its first byte flipped.
    const Case cases[] = {
        { "driver open refused", nullptr,
            [](std::uint32_t selector, std::vector<std::uint8_t>&, kernel::Return& result) {
                if (selector == kSelectorOpen)
                    result = kernel::kReturnNotPermitted;
            },
            "SendCmd: No service" },
        // A handshake the kernel extension refuses leaves the connection without a key, and it then
        // refuses the command.
        { "handshake refused",
            [](std::uint32_t selector, std::vector<std::uint8_t>& request) {
                if (selector == kSelectorHandshake)
                    request[0] ^= 0x01;
            },
            nullptr, "SendCmd: call failed, error: " },
    };
    for (const Case& c : cases) {
        watchConnections(c.onRequest, c.onReply);
        Bytes in(16);
        LogTail log;
        EXPECT_FALSE(send(Talvo::SCSICommandTypeDataIn, kRead, in)) << c.what;
        ASSERT_FALSE(log.lines().empty()) << c.what;
        EXPECT_EQ(log.lines()[0].rfind(c.line, 0), 0u) << c.what << ": " << log.lines()[0];
        // Either way, nothing reached the disk.
        EXPECT_TRUE(diskLog().empty()) << c.what;
    }
    // No buffer for a data-in command.
    LogTail log;
    // A 16-byte data-in command with no buffer fails and logs only the one line.
    EXPECT_FALSE(passthrough->sendCommand(Talvo::SCSICommandTypeDataIn, 16, kRead, nullptr));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "SendCmd: Invalid buffer" });
}

TEST_P(KextRoadTest, WaitsWhileAnotherClientHoldsTheDriver)
{
    // Another client of the driver holds it open for a while, as a second command in flight would.
    reg::ConnectionHandle other = 0;
    ASSERT_EQ(reg::openConnection(drive->driver(), 0, other), platform::status::success);
    // Opens the driver through a separate connection, as another command would.
    ASSERT_EQ(reg::callMethod(other, kSelectorOpen, nullptr, 0, nullptr, nullptr), kernel::kReturnSuccess);
    watchConnections();
    // Counts the opens the command has asked for so far, reading under the same lock the
    // interposer writes under.
    const auto opensAsked = [this] {
        std::lock_guard<std::mutex> lock(m_watchLock);
        return std::count(selectors.begin(), selectors.end(), kSelectorOpen);
    };
    // On the real clock: the open's three seconds of retrying outlast, by far, any pause of a loaded machine
    // that holds the holder back from letting go.
    std::thread holder([other, &opensAsked] {
        // Let go only once the command's open has met the held driver: a slow start of the command
        // (an instrumented build) must not find the driver free already.
        for (int i = 0; i < 5000 && opensAsked() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Held another 300 ms of engine time after the command's first open was seen, so the
        // command has to retry.
        Talvo::Clock::sleepFor(std::chrono::milliseconds(300));
        reg::callMethod(other, kSelectorClose, nullptr, 0, nullptr, nullptr);
    });
    Bytes in(16);
    EXPECT_TRUE(send(Talvo::SCSICommandTypeDataIn, kRead, in));
    holder.join();
    EXPECT_GT(opensAsked(), 1) << "the open was retried";

    // Held for good: the open gives up after its bound and the command fails. A pause of a loaded machine
    // only lengthens that wait, so it may run fast.
    const Talvo::ScopedClockFactor fast(50);
    // Held again and not let go during the send, which fails after at least three seconds of
    // engine time.
    ASSERT_EQ(reg::callMethod(other, kSelectorOpen, nullptr, 0, nullptr, nullptr), kernel::kReturnSuccess);
    LogTail log;
    const auto start = Talvo::Clock::steadyNow();
    EXPECT_FALSE(send(Talvo::SCSICommandTypeDataIn, kRead, in));
    EXPECT_GE(Talvo::Clock::steadyNow() - start, std::chrono::seconds(3));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "SendCmd: No service" });
    // Released and closed, so TearDown finds the idle connection count again.
    reg::callMethod(other, kSelectorClose, nullptr, 0, nullptr, nullptr);
    reg::closeConnection(other);
}

TEST_P(KextRoadTest, CommandsFromSeveralThreadsAllArrive)
{
    // Each command uses its own interface and connection; while one holds the driver the others' opens
    // wait for it. (The older driver's connection belongs to the drive handle: its callers serialise.)
    std::vector<std::thread> threads;
    // Four threads each send 20 reads and 20 writes, 160 commands in all. Each is counted only
    // when it succeeds and, for a read, brings back the chip's pattern.
    std::atomic<int> delivered { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                Bytes in(64);
                Bytes out = pattern(40, static_cast<std::uint8_t>(t));
                if (send(Talvo::SCSICommandTypeDataIn, kRead, in) && in == pattern(64, 0x21))
                    ++delivered;
                if (send(Talvo::SCSICommandTypeDataOut, kWrite, out))
                    ++delivered;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(delivered.load(), 160);
    // All 160 commands reached the disk.
    EXPECT_EQ(diskLog().size(), 160u);
}

// Only the kernel extension runs these tests.
INSTANTIATE_TEST_SUITE_P(Kext, KextRoadTest, ::testing::Values(Driver::Kext));

TEST(KextRoadNameTest, DriverNotUnderAKnownNubCannotBeOpened)
{
    // The driver sits below a nub class the library does not search: the drive's connection opens, but
    // the device interface finds no service.
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    // A nub class under a new name, derived from IOSCSIProtocolServices.
    reg::defineClass("IOSCSIOtherNub", "IOSCSIProtocolServices");
    sim::DriveSpec spec = bridgeDrive(0x2000, "OTHERNUB", 12);
    spec.nubClass = "IOSCSIOtherNub";
    auto drive = machine.plugDrive(spec);
    {
        auto drives = discover(0x2000);
        ASSERT_EQ(drives.size(), 1u);
        Talvo::SCSIPassthrough passthrough(drives.front());
        LogTail log;
        Bytes in(16);
        EXPECT_FALSE(passthrough.sendCommand(Talvo::SCSICommandTypeDataIn, 16, kRead, in.data()));
        // Init fails, and the pass-through names the BSD device disk12 in its refusal.
        EXPECT_EQ(
            log.lines(), (std::vector<std::string> { "Init:Failed", "sendCommand(). Cannot open device: disk12" }));
    }
}

TEST(KextRoadNameTest, LongBsdNameIsFoundByName)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    // Unit 12 gives a two-digit BSD name, and the device is still found by that name.
    auto drive = machine.plugDrive(bridgeDrive(0x2001, "LONGNAME", 12));
    kernelDrives.disk(*drive)->setBridge(std::make_shared<VendorChip>());
    auto drives = discover(0x2001);
    ASSERT_EQ(drives.size(), 1u);
    Talvo::SCSIPassthrough passthrough(drives.front());
    Bytes in(16);
    EXPECT_TRUE(passthrough.sendCommand(Talvo::SCSICommandTypeDataIn, 16, kRead, in.data()));
}

TEST(DeviceInterfaceOverTheKextTest, DiscoveryVersionAndMedium)
{
    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    auto drive = machine.plugDrive(bridgeDrive(0x2003, "SECURE01", 7));
    // Level 0 discovery is SECURITY PROTOCOL IN, protocol 1, ComID 1.
    const Bytes discovery = pattern(512, 0x70);
    // The simulated disk serves this data for protocol 1 and ComID 1, the values level 0 discovery
    // sends.
    kernelDrives.disk(*drive)->setSecurityData(1, 0x0001, discovery);

    const std::shared_ptr<DeviceInterface> device = DeviceInterface::Create("scsi:disk7", nullptr);
    ASSERT_TRUE(device);
    // The test relies on Create returning the mac implementation for a scsi: name.
    auto* mac = static_cast<DeviceInterfaceMacBase*>(device.get());
    ASSERT_EQ(device->Open(), 0);
    unsigned major = 0, minor = 0, patch = 0;
    EXPECT_EQ(mac->getKextVersion(major, minor, patch), 0);
    // The simulated kernel extension reports version 2.3.99.
    EXPECT_EQ(std::vector<unsigned>({ major, minor, patch }), std::vector<unsigned>({ 2, 3, 99 }));
    Bytes received(512);
    EXPECT_EQ(device->IssueDiscovery0(received.data()), 0);
    EXPECT_EQ(received, discovery);
    EXPECT_EQ(mac->sendMediaOnline(true), 0);
    device->Close();

    // Without an open interface no connection can be made.
    EXPECT_EQ(mac->getKextVersion(major, minor, patch), DI_NO_CONNECTION);
    EXPECT_EQ(device->IssueDiscovery0(received.data()), DI_NO_CONNECTION);
}

TEST(PassthroughHandleTest, MissingHandleOrConnection)
{
    LogTail log;
    // A null handle makes sendCommand fail; its log line begins with a space.
    Talvo::SCSIPassthrough empty(nullptr);
    Bytes in(16);
    EXPECT_FALSE(empty.sendCommand(Talvo::SCSICommandTypeDataIn, 16, kRead, in.data()));
    EXPECT_EQ(Helper::getDeviceName(nullptr), "");

    // A drive no known driver serves: no connection was set up.
    sim::Machine machine;
    sim::DriveSpec spec = bridgeDrive(0x2002, "NODRIVER", 8);
    // With no driver class, no known driver serves the drive.
    spec.driverClass.clear();
    auto drive = machine.plugDrive(spec);
    auto drives = discover(0x2002);
    ASSERT_EQ(drives.size(), 1u);
    Talvo::SCSIPassthrough passthrough(drives.front());
    EXPECT_FALSE(passthrough.sendCommand(Talvo::SCSICommandTypeDataIn, 16, kRead, in.data()));
    // The name still comes from the handle, even though no service was found.
    EXPECT_EQ(Helper::getDeviceName(drives.front()), drive->bsdName());
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> { " sendCommand(). Invalid Drive Entry Point", "sendCommand(). Invalid service" }));
}

// --- The older driver's road ------------------------------------------------------------------------

class OlderRoadTest : public RoadTest { };

TEST_P(OlderRoadTest, CommandRecordDecodedByteForByte)
{
    // A data-out command shows up as three driver calls: acquire, command and release.
    Bytes out = pattern(24, 9);
    ASSERT_TRUE(send(Talvo::SCSICommandTypeDataOut, kWrite, out));
    const auto calls = older->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, sim::ScsiType00Driver::Call::Acquire);
    // The acquire payload's second byte is E1, the same as kWrite's first byte.
    EXPECT_EQ(calls[0].payload, (Bytes { 0x00, 0xE1 }));
    EXPECT_EQ(calls[1].kind, sim::ScsiType00Driver::Call::Command);
    EXPECT_EQ(calls[1].cdb, kWrite);
    EXPECT_EQ(calls[1].cdbLength, 12);
    // Direction 2 goes with data out, as against 3 for a command with no data.
    EXPECT_EQ(calls[1].direction, 2);
    EXPECT_EQ(calls[1].marker, 10);
    // The driver receives the caller's own buffer address and length.
    EXPECT_EQ(calls[1].address, reinterpret_cast<std::uintptr_t>(out.data()));
    EXPECT_EQ(calls[1].length, 24u);
    EXPECT_EQ(calls[2].kind, sim::ScsiType00Driver::Call::Release);
    EXPECT_FALSE(older->held());
}

TEST_P(OlderRoadTest, CallFailures)
{
    struct Case {
        const char* what;
        // A pointer to the fault member to arm, so one loop covers all three calls.
        kernel::Fault sim::ScsiType00Driver::*fault;
        bool sent;
        std::vector<std::string> lines;
        std::size_t calls;
    };
    // A refused acquire stops after one call. A refused command is still released, which makes
    // three calls. A refused release still counts the command as sent. Each case logs one line
    // with the returned code.
    const Case cases[] = {
        { "acquire refused: nothing sent, nothing released", &sim::ScsiType00Driver::acquireFault, false,
            { "sendCommand(). testAcquire returned: 0x000002bc" }, 1 },
        { "command refused: still released", &sim::ScsiType00Driver::commandFault, false,
            { "sendCommand(). IOConnectCallMethod returned: 0x000002bc" }, 3 },
        { "release refused: the command counts", &sim::ScsiType00Driver::releaseFault, true,
            { "sendCommand(). testRelease returned: 0x000002bc" }, 3 },
    };
    for (const Case& c : cases) {
        // Calls from earlier cases are dropped, so the count covers only this case.
        older->clearCalls();
        ((*older).*(c.fault)).arm();
        LogTail log;
        Bytes in(8);
        EXPECT_EQ(send(Talvo::SCSICommandTypeDataIn, kRead, in), c.sent) << c.what;
        EXPECT_EQ(log.lines(), c.lines) << c.what;
        EXPECT_EQ(older->calls().size(), c.calls) << c.what;
        ((*older).*(c.fault)).disarm();
    }
}

INSTANTIATE_TEST_SUITE_P(Older, OlderRoadTest, ::testing::Values(Driver::Older));

} // namespace
