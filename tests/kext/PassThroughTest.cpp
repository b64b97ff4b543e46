/*
 * Tests the driver's pass-through path from a user client to the SCSI disk. PassThrough starts the
 * default chain, puts a RecordingBridge behind the disk, opens and handshakes one client and
 * clears the disk log, so each test sees only the blocks its own requests send. Table-driven cases
 * check which blocks each transport and command code produce and which status comes back; the
 * other tests inject disk or SCSI task faults and check transferred counts, reply digests, log
 * lines, task balance and the emulated identify data built from the INQUIRY replies.
 */
#include "KextFixture.h"

#include <functional>
#include <memory>

namespace {

// Stands in for the chip behind the disk: takes every block, keeps what was sent, answers a data-in
// block with bytes 0, 1, 2 ... of the length asked for.
class RecordingBridge : public sim::ScsiBridgeModel {
public:
    sim::ScsiReply execute(const sim::ScsiCommand& command) override
    {
        received.push_back(command.dataOut);
        // The reply holds requested bytes counting up from 0 and wrapping after 255; commands in
        // other directions get no data.
        std::vector<std::uint8_t> data(command.direction == kernel::ScsiDirection::FromTargetToInitiator
                ? static_cast<std::size_t>(command.requested)
                : 0);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i);
        return sim::ScsiReply::good(std::move(data));
    }
    std::vector<std::vector<std::uint8_t>> received;
};

class PassThrough : public KextTest {
protected:
    void SetUp() override
    {
        KextTest::SetUp();
        // Default ChainSpec: the driver starts on a disk with the standard serial and interface.
        plugAndStart();
        bridge = std::make_shared<RecordingBridge>();
        disk->setBridge(bridge);
        keyed.client = newClient();
        keyed.handshake();
        // Cleared after the handshake so sentBlocks starts empty in every test.
        disk->clearLog();
    }
    void TearDown() override
    {
        // The client is closed before the base TearDown checks the user-client instance count.
        closeClient(keyed.client);
        KextTest::TearDown();
    }
    // Blocks the disk logged, in order; this includes commands that never reach the bridge, which
    // bridge->received leaves out.
    std::vector<std::vector<std::uint8_t>> sentBlocks() const
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& e : disk->commandLog())
            out.push_back(e.command.cdb);
        return out;
    }

    std::shared_ptr<RecordingBridge> bridge;
    KeyedClient keyed;
};

using Bytes = std::vector<std::uint8_t>;

struct DispatchCase {
    const char* name;
    bool send;
    std::uint32_t transport;
    std::uint16_t code;
    Bytes cdb;
    // Length of the data buffer the request carries.
    std::uint32_t size;
    // Status expected in the output record.
    std::uint32_t status;
    std::vector<Bytes> sent; // blocks the disk received, in order
};

class Dispatch : public PassThrough, public ::testing::WithParamInterface<DispatchCase> { };

TEST_P(Dispatch, BlockSentAndStatus)
{
    const DispatchCase& c = GetParam();
    // Gives the disk 1024 bytes to answer security commands that carry the value 0x1234.
    disk->setSecurityData(1, 0x1234, Bytes(1024, 0x5A));
    // Bytes 0x80, 0x81, ... kept to 8 bits, so longer buffers wrap.
    Bytes data(c.size);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0x80 + i);
    const Bytes original = data;
    // Preset to kReturnError so a path that never writes the return code fails the check.
    kernel::Return rc = kernel::kReturnError;
    if (c.send) {
        EXPECT_EQ(keyed.send(keyed.request(c.transport, c.cdb, c.code, &data, true), &rc), c.status);
    } else {
        const IFRecvOutputStruct out = keyed.recv(keyed.request(c.transport, c.cdb, c.code, &data, false), &rc);
        EXPECT_EQ(out.status, c.status);
        if (c.status != 0) {
            // A failed receive reports nothing transferred.
            EXPECT_EQ(out.transferred, 0u);
        }
    }
    EXPECT_EQ(rc, kernel::kReturnSuccess) << "a command that ran is a successful call";
    EXPECT_EQ(sentBlocks(), c.sent);
    // Only sends that reached the disk and ended with status 0 have their outgoing data compared.
    if (c.send && !c.sent.empty() && c.status == 0) {
        ASSERT_FALSE(disk->commandLog().empty());
        EXPECT_EQ(disk->commandLog().back().command.dataOut, original) << "the data went out unchanged";
    }
}

const Bytes kAtaOut = { 0xA1, 0x0A, 0x0E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xEC, 0x00 };
const Bytes kAta16 = { 0x85, 0x0C, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x40, 0xEC };
const Bytes kVendorC0 = { 0xC0, 0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
const Bytes kPassThrough80 = { 0xA1, 0x80, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0 };
const Bytes kPassThrough82 = { 0xA1, 0x82, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0 };
// Application block of a security command: protocol-specific value 0x1234, least significant byte first.
const Bytes kSecurity = { 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0 };

// In the security cases the application's 0x1234, low byte first at bytes 6 and 7, appears high
// byte first at bytes 2 and 3. Byte 9 fits the size in 512-byte units rounded up and kept to one
// byte: 513 gives 2, 0 gives 0, 131072 gives 256, which leaves 0. Identify with 512 bytes sends
// two INQUIRY blocks, while 511 gives 63 and sends nothing.
INSTANTIATE_TEST_SUITE_P(Table, Dispatch,
    ::testing::Values(DispatchCase { "SendAtaIgnoresTheCode", true, 1, 0x5E, kAtaOut, 16, 0, { kAtaOut } },
        DispatchCase { "SendAtaTheDiskRefuses", true, 1, 0x47, kAta16, 16, 131, { kAta16 } },
        DispatchCase { "SendPassThrough", true, 2, 0x47, kPassThrough80, 16, 0, { kPassThrough80 } },
        DispatchCase { "SendPassThroughRefused", true, 2, 0x47, { 0xA1, 0x84 }, 16, 130, {} },
        DispatchCase { "SendPassThroughWrongOpcode", true, 2, 0x47, { 0xA2, 0x80 }, 16, 130, {} },
        DispatchCase { "SendSecurity513", true, 2, 0x5E, kSecurity, 513, 0,
            { { 0xB5, 0x01, 0x12, 0x34, 0x80, 0, 0, 0, 0, 0x02, 0, 0 } } },
        DispatchCase { "SendSecurityNoData", true, 2, 0x5E, kSecurity, 0, 0,
            { { 0xB5, 0x01, 0x12, 0x34, 0x80, 0, 0, 0, 0, 0x00, 0, 0 } } },
        DispatchCase { "SendVendorBF", true, 2, 0xD1, { 0xBF }, 8, 130, {} },
        DispatchCase { "SendVendorC0", true, 2, 0xD1, kVendorC0, 8, 0, { kVendorC0 } },
        DispatchCase { "SendUnknownCode", true, 2, 0x45, kVendorC0, 8, 130, {} },
        DispatchCase { "SendUnknownTransport", true, 3, 0xD1, kVendorC0, 8, 130, {} },
        DispatchCase { "SendTransportZero", true, 0, 0xD1, kVendorC0, 8, 130, {} },
        DispatchCase { "RecvAta", false, 1, 0x00, kAtaOut, 32, 0, { kAtaOut } },
        DispatchCase { "RecvPassThrough", false, 2, 0x45, kPassThrough82, 32, 0, { kPassThrough82 } },
        DispatchCase { "RecvPassThroughRegisterReadRefused", false, 2, 0x45, { 0xA1, 0x1E, 0x08 }, 32, 130, {} },
        DispatchCase { "RecvSecurity513", false, 2, 0x5C, kSecurity, 513, 0,
            { { 0xA2, 0x01, 0x12, 0x34, 0x80, 0, 0, 0, 0, 0x02, 0, 0 } } },
        DispatchCase { "RecvSecurity131072", false, 2, 0x5C, kSecurity, 131072, 0,
            { { 0xA2, 0x01, 0x12, 0x34, 0x80, 0, 0, 0, 0, 0x00, 0, 0 } } },
        DispatchCase { "RecvVendor", false, 2, 0xD0, kVendorC0, 32, 0, { kVendorC0 } },
        DispatchCase { "RecvVendorRefused", false, 2, 0xD0, { 0x10 }, 32, 130, {} },
        DispatchCase { "RecvSendCode", false, 2, 0x5E, kSecurity, 32, 130, {} },
        DispatchCase { "RecvIdentify", false, 2, 0xEC, {}, 512, 0,
            { { 0x12, 0x00, 0x00, 0x02, 0x00, 0x00 }, { 0x12, 0x01, 0x80, 0x02, 0x00, 0x00 } } },
        DispatchCase { "RecvIdentifyWrongSize", false, 2, 0xEC, {}, 511, 63, {} },
        DispatchCase { "RecvUnknownTransport", false, 7, 0xD0, kVendorC0, 32, 130, {} }),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

TEST_F(PassThrough, DataInDeliversAndDigestsWhatArrived)
{
    struct Case {
        sim::ScsiDisk::FaultKind kind;
        std::uint64_t amount;
        std::uint32_t transferred;
    };
    // 100 delivered into a 64-byte buffer reports 64; 10 short reports 54; 64 short reports 0.
    const Case cases[] = {
        { sim::ScsiDisk::FaultKind::OverDeliver, 100, 64 }, // more than asked: capped at the buffer size
        { sim::ScsiDisk::FaultKind::UnderDeliver, 10, 54 },
        { sim::ScsiDisk::FaultKind::UnderDeliver, 64, 0 },
    };
    for (const Case& c : cases) {
        // The last field 1 limits the fault to the next 0xC0 command, and it is set again for each
        // case.
        disk->injectFault(0xC0, { c.kind, 0, c.amount, 1 });
        Bytes data(64, 0xEE);
        const IFRecvOutputStruct out = keyed.recv(keyed.request(2, kVendorC0, 0xD0, &data, false));
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.transferred, c.transferred);
        for (std::uint32_t i = 0; i < c.transferred; ++i)
            ASSERT_EQ(data[i], i) << "byte " << i;
        DeviceHashing h(keyed.key);
        // The reply digest covers only the bytes that arrived.
        h.hash(data.data(), static_cast<int>(c.transferred), nullptr, 0, nullptr, 0);
        unsigned char digest[8];
        std::memcpy(digest, out.digest, 8);
        EXPECT_TRUE(h.match(digest)) << "reply digest over the " << c.transferred << " bytes that arrived";
    }
}

TEST_F(PassThrough, FailedCommandIs131AndLogsSense)
{
    // Check condition on the data-in command gives 131 and nothing transferred.
    disk->injectFault(0xC0, { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusCheckCondition, 0, 1 });
    Bytes data(64, 0);
    kernel::KernelLog::clear();
    IFRecvOutputStruct out = keyed.recv(keyed.request(2, kVendorC0, 0xD0, &data, false));
    EXPECT_EQ(out.status, 131u);
    EXPECT_EQ(out.transferred, 0u);
    EXPECT_TRUE(kernel::KernelLog::contains("SED_CORE :FinishSCSI_IN:SED_DRIVER: FINISH SCSI IN  failed\n"));
    EXPECT_TRUE(kernel::KernelLog::contains("SED_DRIVER: logging IFRecv sense\n"));
    DeviceHashing h(keyed.key);
    // With nothing transferred the digest is over no data at all, and it is still sent.
    h.hash(nullptr, 0, nullptr, 0, nullptr, 0);
    unsigned char digest[8];
    std::memcpy(digest, out.digest, 8);
    EXPECT_TRUE(h.match(digest)) << "the reply digest is computed whatever the status";

    // An incomplete response on a send also gives 131.
    disk->injectFault(0xC0, { sim::ScsiDisk::FaultKind::ResponseNotComplete, 0, 0, 1 });
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 131u);
    EXPECT_TRUE(kernel::KernelLog::contains("SED_CORE :FinishSCSI_OUT:SED_DRIVER: FINISH SCSI OUT failed\n"));
}

TEST_F(PassThrough, NotReadyDataPhaseIsStartedAndResentOnce)
{
    // With the disk stopped the first attempt fails; the driver sends the 0x1B block and resends
    // the command once.
    disk->setStopped(true);
    Bytes data(16, 0x11);
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 0u);
    EXPECT_EQ(sentBlocks(), (std::vector<Bytes> { kVendorC0, { 0x1B, 0x01, 0, 0, 0x11, 0 }, kVendorC0 }));
    // The disk refused the first attempt itself, so only the resend reached the bridge.
    EXPECT_EQ(bridge->received.size(), 1u) << "the first attempt never reached the chip";

    // A unit that will not start: the resend fails too, the unit is put back under device control.
    disk->clearLog();
    disk->setStopped(true);
    // Now the 0x1B block itself gets check condition.
    disk->injectFault(0x1B, { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusCheckCondition, 0, 1 });
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 131u);
    EXPECT_EQ(sentBlocks(),
        (std::vector<Bytes> { kVendorC0, { 0x1B, 0x01, 0, 0, 0x11, 0 }, kVendorC0, { 0x1B, 0x01, 0, 0, 0x70, 0 } }));
}

TEST_F(PassThrough, TaskSetUpFailuresAre130AndBalanced)
{
    struct Case {
        const char* name;
        kernel::Fault kernel::ScsiTaskFaults::*fault;
        std::uint32_t status;
    };
    const Case cases[] = {
        { "reset", &kernel::ScsiTaskFaults::reset, 130 },
        { "command block", &kernel::ScsiTaskFaults::commandBlock, 130 },
        { "data buffer", &kernel::ScsiTaskFaults::dataBuffer, 130 },
        { "direction", &kernel::ScsiTaskFaults::direction, 130 },
        { "transfer count", &kernel::ScsiTaskFaults::transferCount, 130 },
        { "timeout", &kernel::ScsiTaskFaults::timeout, 130 },
    };
    // Each task fault is armed for a single request in each direction: status 130, nothing reaches
    // the disk and no SCSI task stays outstanding.
    for (const Case& c : cases) {
        for (bool send : { true, false }) {
            (driver->taskFaults().*c.fault).arm();
            Bytes data(32, 0x22);
            std::uint32_t status;
            if (send) {
                status = keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true));
            } else {
                const IFRecvOutputStruct out = keyed.recv(keyed.request(2, kVendorC0, 0xD0, &data, false));
                status = out.status;
                EXPECT_EQ(out.transferred, 0u) << c.name;
            }
            (driver->taskFaults().*c.fault).disarm();
            EXPECT_EQ(status, c.status) << c.name << (send ? " send" : " recv");
            EXPECT_TRUE(disk->commandLog().empty()) << c.name;
            EXPECT_EQ(driver->outstandingTasks(), 0) << c.name;
        }
    }
}

struct IdentifyCase {
    const char* name;
    std::string serial;
    int pageLength;
    bool serialFails;
    Bytes serialWords; // bytes 20 onwards, as words 10 to 19 hold them
};

class EmulatedIdentify : public PassThrough, public ::testing::WithParamInterface<IdentifyCase> { };

TEST_P(EmulatedIdentify, WordsFromInquiryAndSerialPage)
{
    const IdentifyCase& c = GetParam();
    disk->setSerial(c.serial, c.pageLength);
    disk->setSerialPageFails(c.serialFails);
    Bytes data(512, 0xEE);
    // Code 0xEC with an empty block and 512 bytes asks for identify data emulated from INQUIRY.
    const IFRecvOutputStruct out = keyed.recv(keyed.request(2, {}, 0xEC, &data, false));
    ASSERT_EQ(out.status, 0u);
    EXPECT_EQ(out.transferred, 512u);
    // Apart from the model and serial words every byte is 0, so the 0xEE filler must be
    // overwritten throughout.
    Bytes expected(512, 0);
    // Words 27 to 34: PRODUCT IDENTIFICATION "External SSD    ", two bytes a word, the first high.
    const char model[] = "xEetnrlaS DS    ";
    std::copy(model, model + 16, expected.begin() + 54);
    // Serial words start at byte 20, word 10.
    std::copy(c.serialWords.begin(), c.serialWords.end(), expected.begin() + 20);
    EXPECT_EQ(data, expected);
}

// Serial bytes are swapped pairwise into words: "SN0042" gives N S 0 0 2 4, an odd length drops
// its last byte ("ABC" gives B A), at most 20 bytes are used, a page longer than the serial adds
// zeros, and a failed serial page leaves the words zero with status still 0.
INSTANTIATE_TEST_SUITE_P(Serials, EmulatedIdentify,
    ::testing::Values(IdentifyCase { "Even", "SN0042", -1, false, { 'N', 'S', '0', '0', '2', '4' } },
        IdentifyCase { "OddLengthDropsLastByte", "ABC", -1, false, { 'B', 'A' } },
        IdentifyCase { "AtMostTenWords", "0123456789abcdefghijKLMN", -1, false,
            { '1', '0', '3', '2', '5', '4', '7', '6', '9', '8', 'b', 'a', 'd', 'c', 'f', 'e', 'h', 'g', 'j', 'i' } },
        IdentifyCase { "PageLongerThanSerial", "AB", 6, false, { 'B', 'A', 0, 0, 0, 0 } },
        IdentifyCase { "NoSerialPage", "SN0042", -1, true, {} }),
    [](const ::testing::TestParamInfo<IdentifyCase>& info) { return std::string(info.param.name); });

TEST_F(PassThrough, SerialPageThatStopsShortCarriesNoInquiryBytes)
{
    // Both INQUIRYs deliver 8 bytes less than they announce: the standard data keeps its product name,
    // the serial page announces 20 bytes and delivers 12.
    disk->setSerial("0123456789abcdefghij");
    // The last field 2 covers both INQUIRYs.
    disk->injectFault(0x12, { sim::ScsiDisk::FaultKind::UnderDeliver, 0, 8, 2 });
    Bytes data(512, 0xEE);
    const IFRecvOutputStruct out = keyed.recv(keyed.request(2, {}, 0xEC, &data, false));
    ASSERT_EQ(out.status, 0u);
    // Only the 12 delivered serial bytes are swapped in; the remaining words stay 0.
    const Bytes serialWords { '1', '0', '3', '2', '5', '4', '7', '6', '9', '8', 'b', 'a', 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(Bytes(data.begin() + 20, data.begin() + 40), serialWords);
    EXPECT_EQ(std::string(data.begin() + 54, data.begin() + 70), "xEetnrlaS DS    ");
}

TEST_F(PassThrough, EmulatedIdentifyFailures)
{
    struct Case {
        const char* name;
        std::function<void()> arm;
        const char* line;
    };
    // Each failure gives status 63, nothing transferred, and its own log line.
    const Case cases[] = {
        { "inquiry fails",
            [&] {
                disk->injectFault(0x12, { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusBusy, 0, 1 });
            },
            "EMULATED query failed  !\n" },
        { "inquiry block", [&] { driver->taskFaults().commandBlock.arm(); }, "EMULATED query failed  !\n" },
        { "local descriptor", [&] { kernel::MemoryDescriptor::kernelCreateFault.arm(); }, "EMULATED iomem failed !\n" },
        { "local prepare", [&] { kernel::MemoryDescriptor::kernelPrepareFault.arm(); }, "EMULATED prepare failed !\n" },
        { "mapping", [&] { task()->mapFault.arm(1, 1); }, "EMULATED Cannot map !\n" },
    };
    for (const Case& c : cases) {
        kernel::KernelLog::clear();
        c.arm();
        Bytes data(512, 0xEE);
        const IFRecvOutputStruct out = keyed.recv(keyed.request(2, {}, 0xEC, &data, false));
        EXPECT_EQ(out.status, 63u) << c.name;
        EXPECT_EQ(out.transferred, 0u) << c.name;
        EXPECT_TRUE(
            kernel::KernelLog::contains(std::string("SED_CORE :Issue_Emulated_IDENTIFY_x_SCSI:SED_DRIVER: ") + c.line))
            << c.name;
    }
}

TEST_F(PassThrough, ActivityIsTickledPerCommand)
{
    // Counted from the start: the send adds 1, the wrong-size identify adds none, and the 512-byte
    // identify adds 2, one per INQUIRY.
    const int before = driver->activityTickles();
    Bytes data(16, 0);
    keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true));
    keyed.recv(keyed.request(2, {}, 0xEC, &data, false)); // wrong size: refused before any INQUIRY
    EXPECT_EQ(driver->activityTickles(), before + 1);
    Bytes identify(512, 0);
    keyed.recv(keyed.request(2, {}, 0xEC, &identify, false)); // two INQUIRY members
    EXPECT_EQ(driver->activityTickles(), before + 3);
}

} // namespace
