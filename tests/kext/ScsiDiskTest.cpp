/*
 * Drives a simulated SCSI disk through the disk-driver object, building each command block by hand
 * and checking the status, transferred count, data and autosense it leaves behind. The fixture
 * creates the disk with a fixed identity and serial, then attaches and starts the driver. TearDown
 * checks that every task taken from the driver's pool came back before it detaches. Every test
 * goes through run(), which pads the CDB, wraps a pre-filled buffer in a prepared memory
 * descriptor, sends the task and keeps only the bytes the driver reports as realized. Later tests
 * add a bridge model for vendor opcodes and inject one-shot or repeating faults.
 */
#include <kernel/MemoryDescriptor.h>
#include <kernel/ScsiDiskDriver.h>
#include <kernel/Values.h>
#include <scsi/ScsiDisk.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything one command leaves behind, captured before its task goes back to the pool; data holds
// at most the realized bytes of the buffer, and sense stays empty when the task returned no
// autosense.
struct Outcome {
    kernel::ScsiServiceResponse response;
    std::uint8_t status;
    std::uint64_t realized;
    Bytes data;
    Bytes sense;
};

// The disk driven by the plain disk-driver base, one hand-built command at a time.
class ScsiDiskTest : public ::testing::Test {
protected:
    // An additional length of 51 makes the standard INQUIRY response 56 bytes long (51 plus the 5
    // header bytes), which the first test relies on. The ASSERTs stop the test if attach or start
    // fails.
    void SetUp() override
    {
        sim::ScsiDisk::Identity id;
        id.additionalLength = 51;
        id.vendorSpecific = true;
        id.modelId = 0x0A0B;
        id.vendorId = 0x0C0D;
        id.modelName = "Name";
        disk = sim::ScsiDisk::withIdentity(id);
        disk->setSerial("SER1");
        driver = new kernel::ScsiDiskDriver;
        driver->init();
        ASSERT_TRUE(driver->attach(disk));
        ASSERT_TRUE(driver->start(disk));
    }
    void TearDown() override
    {
        // A nonzero count means a test took a task from the pool without releasing it.
        EXPECT_EQ(driver->outstandingTasks(), 0);
        driver->detach(disk);
        driver->release();
        disk->release();
    }

    // bufferSize 0 sizes the buffer to the larger of the outgoing data and the requested count. A
    // caller passes a larger size to show that the device, not the buffer, limits the transfer.
    Outcome run(
        Bytes cdb, kernel::ScsiDirection direction, std::uint64_t requested, Bytes out = {}, std::size_t bufferSize = 0)
    {
        // Pads the CDB with zeros to a standard length: 1 to 6 bytes become 6, 7 to 10 become 10,
        // 11 and 12 become 12, and anything longer becomes 16. For example, a 3-byte 0xA1 block is
        // sent as 6 bytes.
        cdb.resize(cdb.size() <= 6 ? 6 : cdb.size() <= 10 ? 10 : cdb.size() <= 12 ? 12 : 16, 0);
        if (bufferSize == 0)
            bufferSize = std::max<std::size_t>(out.size(), static_cast<std::size_t>(requested));
        // Filled with 0xEE so that bytes the device never wrote differ from the zero padding the
        // device itself returns. Outgoing data overwrites the front.
        Bytes buffer(bufferSize, 0xEE);
        std::copy(out.begin(), out.end(), buffer.begin());
        kernel::ScsiTask* task = driver->getScsiTask();
        task->resetForNewTask();
        task->setCommandBlock(cdb.data(), cdb.size());
        kernel::MemoryDescriptor* md = nullptr;
        // With no outgoing data and a requested count of 0, the task carries no data descriptor at
        // all.
        if (!buffer.empty()) {
            md = kernel::MemoryDescriptor::withAddress(buffer.data(), buffer.size(), kernel::MemoryDirection::InOut);
            md->prepare();
            task->setDataBuffer(md);
        }
        task->setDirection(direction);
        task->setRequestedTransferCount(requested);
        Outcome o;
        o.response = driver->sendCommand(task);
        o.status = task->taskStatus();
        o.realized = task->realizedTransferCount();
        // Sense is copied only when the task reports autosense, and only as many bytes as the task
        // says it realized, so a short-sense fault yields a shorter vector.
        kernel::ScsiSenseData sense {};
        if (task->getAutoSenseData(&sense, sizeof sense.bytes))
            o.sense.assign(sense.bytes, sense.bytes + task->autoSenseRealizedCount());
        driver->releaseScsiTask(task);
        if (md != nullptr) {
            md->complete();
            md->release();
        }
        // The min keeps a realized count larger than the buffer inside it. The over-delivery fault
        // reports 9 realized bytes against a 4-byte buffer, and data still holds only 4 bytes.
        o.data.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(buffer.size(), o.realized));
        return o;
    }

    sim::ScsiDisk* disk = nullptr;
    kernel::ScsiDiskDriver* driver = nullptr;
};

// Short names for the three transfer directions that the tests pass to run().
constexpr auto In = kernel::ScsiDirection::FromTargetToInitiator;
constexpr auto Out = kernel::ScsiDirection::FromInitiatorToTarget;
constexpr auto None = kernel::ScsiDirection::None;

TEST_F(ScsiDiskTest, StandardInquiryHonoursTheAllocationLength)
{
    struct Case {
        std::uint16_t allocation;
        std::uint64_t delivered;
    };
    // Each allocation is both the CDB's two-byte length field and the requested count, with a
    // 600-byte buffer. Delivery is the smaller of the allocation and the 56-byte response, so 255
    // and 512 both stop at 56, and 0 delivers nothing.
    for (const Case c :
        { Case { 0, 0 }, Case { 5, 5 }, Case { 36, 36 }, Case { 56, 56 }, Case { 255, 56 }, Case { 512, 56 } }) {
        const Outcome o
            = run({ 0x12, 0, 0, static_cast<std::uint8_t>(c.allocation >> 8), static_cast<std::uint8_t>(c.allocation) },
                In, c.allocation, {}, 600);
        EXPECT_EQ(o.status, 0) << c.allocation;
        EXPECT_EQ(o.realized, c.delivered) << c.allocation;
    }
    // The whole 56-byte response, compared byte for byte.
    const Outcome o = run({ 0x12, 0, 0, 0, 56 }, In, 56);
    // Worked out from the identity: type 0, version 6, format 2, additional length 51, VS bit,
    // "Mirrane " / "External SSD    " / "0100", ids 0A0B and 0C0D, then "Name" NUL-padded.
    Bytes expected = { 0x00, 0x00, 0x06, 0x02, 51, 0x00, 0x20, 0x00 };
    // The three ASCII fields follow the 8-byte header directly: 8 vendor, 16 product and 4
    // revision characters make 28 bytes, ending at offset 36.
    for (char ch : std::string("Mirrane External SSD    0100"))
        expected.push_back(static_cast<std::uint8_t>(ch));
    for (std::uint8_t b : Bytes { 0x0A, 0x0B, 0x0C, 0x0D, 'N', 'a', 'm', 'e' })
        expected.push_back(b);
    // The two ids and "Name" take offsets 36 to 43, and zeros fill the rest up to the 56-byte
    // total.
    expected.resize(56, 0);
    EXPECT_EQ(o.data, expected);
}

TEST_F(ScsiDiskTest, ShortAdditionalLengthShortensTheData)
{
    sim::ScsiDisk::Identity id;
    id.additionalLength = 31;
    // Replacing the identity takes effect on the next command. Additional length 31 caps the
    // response at 36 bytes, although 56 were allowed.
    disk->setIdentity(id);
    EXPECT_EQ(run({ 0x12, 0, 0, 0, 56 }, In, 56).realized, 36u);
}

TEST_F(ScsiDiskTest, SerialNumberPage)
{
    struct Case {
        const char* name;
        std::string serial;
        int pageLength;
        std::uint16_t allocation;
        Bytes expected;
    };
    // A pageLength of -1 lets the page length follow the serial, while an explicit 4 with a 2-byte
    // serial pads with zeros. An allocation of 4 returns only the header, and spaces and an
    // embedded NUL come back unchanged.
    const Case cases[] = {
        { "whole", "SER1", -1, 255, { 0x00, 0x80, 0x00, 0x04, 'S', 'E', 'R', '1' } },
        { "header only", "SER1", -1, 4, { 0x00, 0x80, 0x00, 0x04 } },
        { "longer page", "AB", 4, 255, { 0x00, 0x80, 0x00, 0x04, 'A', 'B', 0, 0 } },
        { "blanks kept", std::string(" A\0", 3), -1, 255, { 0x00, 0x80, 0x00, 0x03, ' ', 'A', 0 } },
    };
    for (const Case& c : cases) {
        disk->setSerial(c.serial, c.pageLength);
        // The EVPD bit is in byte 1 and page code 0x80 in byte 2. The allocation fits in byte 4
        // because every case is below 256.
        const Outcome o = run({ 0x12, 0x01, 0x80, 0, static_cast<std::uint8_t>(c.allocation) }, In, c.allocation);
        EXPECT_EQ(o.status, 0) << c.name;
        EXPECT_EQ(o.data, c.expected) << c.name;
    }
    // A 252-byte serial makes a 256-byte page (4 header bytes plus 252), so the allocation needs
    // 0x01 in byte 3. The page length byte itself still reads 252.
    disk->setSerial(std::string(252, 'X'));
    const Outcome big = run({ 0x12, 0x01, 0x80, 0x01, 0x00 }, In, 256);
    EXPECT_EQ(big.realized, 256u);
    EXPECT_EQ(Bytes(big.data.begin(), big.data.begin() + 4), (Bytes { 0x00, 0x80, 0x00, 252 }));

    // A forced page failure gives CHECK CONDITION with sense key 0x05 at byte 2 and additional
    // sense code 0x24 at byte 12. An unsupported page 0x83 is refused the same way.
    disk->setSerialPageFails(true);
    const Outcome failed = run({ 0x12, 0x01, 0x80, 0, 255 }, In, 255);
    EXPECT_EQ(failed.status, kernel::kScsiStatusCheckCondition);
    EXPECT_EQ(failed.sense.at(2), 0x05);
    EXPECT_EQ(failed.sense.at(12), 0x24);
    const Outcome unknownPage = run({ 0x12, 0x01, 0x83, 0, 255 }, In, 255);
    EXPECT_EQ(unknownPage.status, kernel::kScsiStatusCheckCondition);
    // Page 0x00 lists the supported pages: page length 2, then 0x00 and 0x80.
    EXPECT_EQ(run({ 0x12, 0x01, 0x00, 0, 255 }, In, 255).data, (Bytes { 0, 0, 0, 2, 0x00, 0x80 }));
}

TEST_F(ScsiDiskTest, StoppedUnitIsNotReadyUntilStarted)
{
    // While stopped, TEST UNIT READY, a vendor block and a 0xA1 register read each end in CHECK
    // CONDITION with full 18-byte fixed-format sense: key NOT READY, ASC 0x04, ASCQ 0x02.
    disk->setStopped(true);
    for (const Bytes& cdb : { Bytes { 0x00 }, Bytes { 0xC0 }, Bytes { 0xA1, 0x1E, 0x08 } }) {
        const Outcome o = run(cdb, None, 0);
        EXPECT_EQ(o.response, kernel::kScsiResponseTaskComplete);
        EXPECT_EQ(o.status, kernel::kScsiStatusCheckCondition);
        ASSERT_EQ(o.sense.size(), 18u);
        EXPECT_EQ(o.sense[2] & 0x0F, 0x02);
        EXPECT_EQ(o.sense[12], 0x04);
        EXPECT_EQ(o.sense[13], 0x02);
    }
    EXPECT_EQ(run({ 0x12, 0, 0, 0, 36 }, In, 36).status, 0) << "INQUIRY works on a stopped unit";
    // START STOP UNIT byte 4 carries the power condition in its high nibble and START in bit 0.
    // 0x70 alone leaves the unit stopped, 0x01 starts it, 0x00 stops it, and 0x10 starts it again
    // through the power condition.
    EXPECT_EQ(run({ 0x1B, 0x01, 0, 0, 0x70 }, None, 0).status, 0);
    EXPECT_FALSE(disk->isStarted()) << "handing control to the device does not start it";
    EXPECT_EQ(run({ 0x1B, 0x01, 0, 0, 0x01 }, None, 0).status, 0);
    EXPECT_TRUE(disk->isStarted());
    EXPECT_EQ(run({ 0x00 }, None, 0).status, 0);
    EXPECT_EQ(run({ 0x1B, 0x01, 0, 0, 0x00 }, None, 0).status, 0);
    EXPECT_FALSE(disk->isStarted());
    EXPECT_EQ(run({ 0x1B, 0x01, 0, 0, 0x10 }, None, 0).status, 0) << "power condition ACTIVE starts the unit";
    EXPECT_TRUE(disk->isStarted());
}

TEST_F(ScsiDiskTest, RegisterReadAndSecurityProtocol)
{
    // setRegisters fixes the bytes a 0xA1 block returns, and requesting exactly 14 reads them all.
    const std::array<std::uint8_t, 14> regs = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
    disk->setRegisters(regs);
    EXPECT_EQ(run({ 0xA1, 0x1E, 0x08 }, In, 14).data, Bytes(regs.begin(), regs.end()));

    // OUT stores what was sent under protocol 1, protocol-specific 0x0102; IN reads it back, in
    // 512-byte units when INC_512 is set.
    Bytes payload(512);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 3);
    // Byte 1 is the protocol, bytes 2 and 3 the protocol-specific field, bit 7 of byte 4 INC_512,
    // and byte 9 the transfer length, here one 512-byte unit.
    EXPECT_EQ(run({ 0xB5, 0x01, 0x01, 0x02, 0x80, 0, 0, 0, 0, 0x01, 0, 0 }, Out, 512, payload).status, 0);
    EXPECT_EQ(run({ 0xA2, 0x01, 0x01, 0x02, 0x80, 0, 0, 0, 0, 0x01, 0, 0 }, In, 512).data, payload);
    // Without INC_512 the length 0x10 counts bytes, so only 16 of the stored 512 come back.
    EXPECT_EQ(run({ 0xA2, 0x01, 0x01, 0x02, 0x00, 0, 0, 0, 0, 0x10, 0, 0 }, In, 512).realized, 16u);
    // Protocol 9 with specific field 0x0909, under which nothing was sent, is refused.
    EXPECT_EQ(run({ 0xA2, 0x01, 0x09, 0x09, 0x80, 0, 0, 0, 0, 0x01, 0, 0 }, In, 512).status,
        kernel::kScsiStatusCheckCondition);
}

// Records each command it is handed and answers every one with the same four good bytes, so a test
// can tell which blocks reached it and in what order.
class Bridge : public sim::ScsiBridgeModel {
public:
    sim::ScsiReply execute(const sim::ScsiCommand& command) override
    {
        seen.push_back(command);
        return sim::ScsiReply::good(Bytes { 0xB0, 0xB1, 0xB2, 0xB3 });
    }
    std::vector<sim::ScsiCommand> seen;
};

TEST_F(ScsiDiskTest, VendorBlocksGoToTheBridge)
{
    // Without a bridge, 0xC0 yields fixed-format sense 0x70 with key 0x05, additional length 10
    // and ASC 0x20.
    EXPECT_EQ(run({ 0xC0 }, In, 4).sense, (Bytes { 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0 }))
        << "no bridge: INVALID COMMAND OPERATION CODE";
    auto bridge = std::make_shared<Bridge>();
    disk->setBridge(bridge);
    EXPECT_EQ(run({ 0xC0, 0x11 }, In, 4).data, (Bytes { 0xB0, 0xB1, 0xB2, 0xB3 }));
    // A 0xA1 block with 0x80 in byte 1 also reaches the bridge, together with its outgoing data.
    // READ(10) 0x28 does not, so the bridge records exactly two commands.
    EXPECT_EQ(run({ 0xA1, 0x80 }, Out, 3, { 7, 8, 9 }).status, 0);
    EXPECT_EQ(run({ 0x28 }, In, 4).status, kernel::kScsiStatusCheckCondition) << "not a vendor block";
    ASSERT_EQ(bridge->seen.size(), 2u);
    EXPECT_EQ(bridge->seen[1].dataOut, (Bytes { 7, 8, 9 }));
    EXPECT_EQ(bridge->seen[1].cdb[1], 0x80);
}

TEST_F(ScsiDiskTest, InjectedFaultsPerOpcode)
{
    auto bridge = std::make_shared<Bridge>();
    disk->setBridge(bridge);
    using K = sim::ScsiDisk::FaultKind;
    struct Case {
        const char* name;
        sim::ScsiDisk::Fault fault;
        kernel::ScsiServiceResponse response;
        std::uint8_t status;
        std::uint64_t realized;
        std::size_t senseBytes;
    };
    // Each fault carries a kind, a status, a count and how many commands it fires on. The count is
    // the sense length for ShortAutoSense and the byte excess or shortfall for over and under
    // delivery: 4 + 5 = 9 and 4 - 3 = 1.
    const Case cases[] = {
        { "not complete", { K::ResponseNotComplete, 0, 0, 1 }, kernel::kScsiResponseDeliveryFailure, 0, 0, 0 },
        { "busy", { K::BadStatus, kernel::kScsiStatusBusy, 0, 1 }, kernel::kScsiResponseTaskComplete, 8, 0, 0 },
        { "check condition", { K::BadStatus, kernel::kScsiStatusCheckCondition, 0, 1 },
            kernel::kScsiResponseTaskComplete, 2, 0, 18 },
        { "short sense", { K::ShortAutoSense, 0, 12, 1 }, kernel::kScsiResponseTaskComplete, 2, 0, 12 },
        { "over", { K::OverDeliver, 0, 5, 1 }, kernel::kScsiResponseTaskComplete, 0, 9, 0 },
        { "under", { K::UnderDeliver, 0, 3, 1 }, kernel::kScsiResponseTaskComplete, 0, 1, 0 },
    };
    for (const Case& c : cases) {
        disk->injectFault(0xC0, c.fault);
        const Outcome o = run({ 0xC0 }, In, 4);
        EXPECT_EQ(o.response, c.response) << c.name;
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.realized, c.realized) << c.name;
        EXPECT_EQ(o.sense.size(), c.senseBytes) << c.name;
        // After firing once, the fault is gone for 0xC0, and 0xC1 never sees it.
        EXPECT_EQ(run({ 0xC0 }, In, 4).realized, 4u) << c.name << ": one time only";
        EXPECT_EQ(run({ 0xC1 }, In, 4).realized, 4u) << c.name << ": other opcodes unaffected";
    }
    // A firing count of -1 keeps the fault on every 0xC0 command. The disk's log records the last
    // one with its BUSY status.
    disk->injectFault(0xC0, { K::BadStatus, kernel::kScsiStatusBusy, 0, -1 });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run({ 0xC0 }, In, 4).status, 8);
    const auto log = disk->commandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status, 8);
    EXPECT_EQ(log.back().command.cdb[0], 0xC0);
}

TEST_F(ScsiDiskTest, TaskPoolIsBoundedAndCounted)
{
    std::vector<kernel::ScsiTask*> taken;
    // All kPoolSize tasks can be held at once, the next request gets null, and the outstanding
    // count follows every take and release.
    for (int i = 0; i < kernel::ScsiDiskDriver::kPoolSize; ++i)
        taken.push_back(driver->getScsiTask());
    EXPECT_EQ(driver->getScsiTask(), nullptr);
    EXPECT_EQ(driver->outstandingTasks(), kernel::ScsiDiskDriver::kPoolSize);
    for (kernel::ScsiTask* t : taken)
        driver->releaseScsiTask(t);
    EXPECT_EQ(driver->outstandingTasks(), 0);
}

TEST_F(ScsiDiskTest, BuildersCheckTheirFields)
{
    kernel::ScsiTask* task = driver->getScsiTask();
    std::uint8_t buffer[8];
    auto* md = kernel::MemoryDescriptor::withAddress(buffer, 8, kernel::MemoryDirection::In);
    // Builders check their arguments instead of encoding whatever they get: a page code with EVPD
    // clear, or an allocation past the 8-byte descriptor, is refused.
    EXPECT_TRUE(driver->buildInquiry(task, md, 0, 1, 0x80, 8, 0));
    EXPECT_FALSE(driver->buildInquiry(task, md, 0, 0, 0x80, 8, 0)) << "a page needs EVPD";
    EXPECT_FALSE(driver->buildInquiry(task, md, 0, 1, 0x80, 9, 0)) << "more than the buffer";
    // A power condition of 7 lands in the high nibble of byte 4 as 0x70, and the first field 1
    // lands in byte 1. A first field of 2 and a power condition of 0x10 fit neither and are
    // refused.
    EXPECT_TRUE(driver->buildStartStopUnit(task, 1, 7, 0, 0, 0));
    EXPECT_EQ(Bytes(task->commandBlock(), task->commandBlock() + 6), (Bytes { 0x1B, 0x01, 0, 0, 0x70, 0 }));
    EXPECT_FALSE(driver->buildStartStopUnit(task, 2, 0, 0, 1, 0));
    EXPECT_FALSE(driver->buildStartStopUnit(task, 1, 0x10, 0, 1, 0));
    driver->releaseScsiTask(task);
    md->release();
}

} // namespace
