/*
 * Tests the older driver's user-side helpers and a simulated instance of that driver. Dump formats
 * bytes as hex text, and buildAcquireRecord fills a fixed-size masked record. testAcquire and
 * testRelease work through a registry connection to the driver. The fixture plugs a drive whose
 * driver class is the simulated ScsiType00Driver and attaches that driver over a simulated disk.
 * It then takes a LeakBaseline last, so TearDown can check the baseline before anything the
 * fixture built is released.
 */
#include "LeakBaseline.h"
#include "Machine.h"
#include "olddriver/ScsiType00Driver.h"
#include "passthrough/com_Talvo_ScsiType00.h"
#include "passthrough/Dump.h"
#include "scsi/ScsiDisk.h"

#include <kernel/Return.h>
#include <registry/Connection.h>

#include <gtest/gtest.h>

#include <set>

namespace reg = platform::registry;
namespace older = com_Talvo_ScsiType00;
using Bytes = std::vector<std::uint8_t>;

namespace {

TEST(DumpTest, Format)
{
    // Each byte becomes two upper-case hex digits and a space, so n bytes give 3n characters and
    // no bytes give an empty string.
    const std::pair<Bytes, std::string> cases[] = {
        { {}, "" },
        { { 0x0A, 0xFF }, "0A FF " },
        { { 0x00, 0x7F, 0xA0 }, "00 7F A0 " },
        { { 0x12, 0xC0, 0x01, 0x5e }, "12 C0 01 5E " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dump::dump(c.first.data(), c.first.size()), c.second);
    // A null pointer with length 0 is accepted and yields an empty string.
    EXPECT_EQ(Dump::dump(nullptr, 0), "");
}

TEST(OlderDriverRecordTest, AcquireRecordIsMaskedByteForByte)
{
    // Payload 0x00, 0xC0 with the random byte 0x37 and the mask 0x5C, worked out by hand:
    // length 2 ^ 5C = 5E; random 37 ^ 5C = 6B; payload (00 ^ 37) ^ 5C = 6B, (C0 ^ 37) ^ 5C = AB;
    // the 30 unused bytes of the area are 00 ^ 5C.
    unsigned char payload[2] = { 0x00, 0xC0 };
    // The record has kAcquireRecordSize bytes, and the 35-byte expected vector holds only if that
    // size is 35.
    unsigned char record[older::kAcquireRecordSize];
    older::buildAcquireRecord(record, payload, 2, 0x37);
    Bytes expected = { 0x5E, 0x5C, 0x6B, 0x6B, 0xAB };
    expected.resize(35, 0x5C);
    EXPECT_EQ(Bytes(record, record + sizeof record), expected);
}

TEST(OlderDriverRecordTest, CallsWithoutAConnectionReturn5)
{
    unsigned char payload[2] = { 0x00, 0x12 };
    // Connection handle 0 is answered with 5 by both the acquire and the release.
    EXPECT_EQ(older::testAcquire(0, payload, 2), 5);
    EXPECT_EQ(older::testRelease(0), 5);
}

class OlderDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = std::make_unique<sim::Machine>();
        sim::DriveSpec spec;
        spec.serial = "OLDSER01";
        spec.driverClass = sim::ScsiType00Driver::kClassName;
        drive = machine->plugDrive(spec);
        disk = sim::ScsiDisk::withIdentity(sim::ScsiDisk::Identity());
        driver = std::make_unique<sim::ScsiType00Driver>(drive->driver(), disk);
        // Taken after the drive, disk and driver exist, so their own allocations are part of the
        // baseline.
        baseline = std::make_unique<LeakBaseline>();
    }
    void TearDown() override
    {
        // Checked before anything is released, while the same objects are alive as when the
        // baseline was taken.
        baseline->expectUnchanged();
        driver.reset();
        disk->release();
        drive.reset();
        machine.reset();
    }
    reg::ConnectionHandle connect()
    {
        reg::ConnectionHandle c = 0;
        // EXPECT is used rather than ASSERT because gtest's fatal assertions need a function
        // returning void; the handle starts at 0 in case the open leaves it unset.
        EXPECT_EQ(reg::openConnection(drive->driver(), 0, c), platform::status::success);
        return c;
    }

    std::unique_ptr<sim::Machine> machine;
    std::shared_ptr<sim::PlainDrive> drive;
    sim::ScsiDisk* disk = nullptr;
    std::unique_ptr<sim::ScsiType00Driver> driver;
    std::unique_ptr<LeakBaseline> baseline;
};

TEST_F(OlderDriverTest, AcquireDecodesThePayloadWithAFreshRandomByte)
{
    const reg::ConnectionHandle c = connect();
    unsigned char payload[2] = { 0x00, 0xC7 };
    std::set<std::uint8_t> randomBytes;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(older::testAcquire(c, payload, 2), kernel::kReturnSuccess);
        ASSERT_EQ(older::testRelease(c), kernel::kReturnSuccess);
    }
    const auto calls = driver->calls();
    // Eight rounds of acquire and release make 16 recorded calls.
    ASSERT_EQ(calls.size(), 16u);
    for (const auto& call : calls) {
        if (call.kind != sim::ScsiType00Driver::Call::Acquire)
            continue;
        EXPECT_EQ(call.payload, (Bytes { 0x00, 0xC7 }));
        randomBytes.insert(call.randomByte);
    }
    // Across the eight acquires, at least two different random bytes must have been seen.
    EXPECT_GT(randomBytes.size(), 1u) << "the random byte is drawn afresh";
    EXPECT_EQ(reg::closeConnection(c), platform::status::success);
}

TEST_F(OlderDriverTest, OneHolderAtATime)
{
    const reg::ConnectionHandle first = connect();
    const reg::ConnectionHandle second = connect();
    unsigned char payload[2] = { 0x00, 0xC0 };
    EXPECT_EQ(older::testAcquire(first, payload, 2), kernel::kReturnSuccess);
    // While the first connection holds the driver, a second acquire gets exclusive-access, and the
    // second connection cannot release what it does not hold.
    EXPECT_EQ(older::testAcquire(second, payload, 2), kernel::kReturnExclusiveAccess);
    EXPECT_EQ(older::testRelease(second), kernel::kReturnNotPermitted);
    EXPECT_EQ(older::testRelease(first), kernel::kReturnSuccess);
    EXPECT_EQ(older::testAcquire(second, payload, 2), kernel::kReturnSuccess);
    // A client that goes away lets the driver go.
    reg::closeConnection(second);
    // Closing the holding connection releases the driver with no testRelease call.
    EXPECT_FALSE(driver->held());
    reg::closeConnection(first);
    EXPECT_EQ(driver->openClients(), 0);
}

} // namespace
