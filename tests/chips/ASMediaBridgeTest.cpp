/*
 * Checks the simulated bridge model directly through a DiskBus, with no driver involved. Each test
 * sends 12-byte command blocks and data buffers and then checks what comes back or what the model
 * recorded. The Bridge fixture builds a model for a chip sub-group, with a fixed configuration and
 * kOldVersion running, and wraps it in the bus. The tests cover inquiry, configuration checksums,
 * firmware image rules per chip, the version switch at power-up, the register window, injected
 * failures, unplugging and the USB time charged.
 */
#include "support/DiskBus.h"
#include "support/ImageRules.h"

#include <gtest/gtest.h>

#include <numeric>

using Bytes = std::vector<std::uint8_t>;
using sim::ASMediaBridge;

namespace {

// In fills the caller's buffer from the device. Out sends the buffer to the device.
constexpr auto In = kernel::ScsiDirection::FromTargetToInitiator;
constexpr auto Out = kernel::ScsiDirection::FromInitiatorToTarget;

// kOldVersion is what the model runs at construction. kNewVersion is built into firmware binaries,
// so it shows only once a flashed image has been powered up.
const ASMediaBridge::Version kOldVersion { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 };
const ASMediaBridge::Version kNewVersion { 0x21, 0x05, 0x11, 0x07, 0x08, 0x09 };

Bytes block(std::initializer_list<std::uint8_t> leading)
{
    // Leading bytes are copied to the front and the rest stay zero. For example, block({ 0x12, 0,
    // 0, 0, 38 }) gives those five bytes followed by seven zeros.
    Bytes cdb(12, 0);
    std::copy(leading.begin(), leading.end(), cdb.begin());
    return cdb;
}

// An image as the bridge takes it, laid out by hand: length (low byte first), binary, signature,
// 8-bit sum of the binary, and optional zero bytes.
Bytes image(const Bytes& binary, std::uint8_t signature, std::size_t zeros, int sumOffset = 0)
{
    Bytes out;
    out.reserve(binary.size() + 4 + zeros);
    // The length takes two bytes, low byte first: a 300-byte binary (0x012C) starts 0x2C, 0x01.
    out.push_back(static_cast<std::uint8_t>(binary.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(binary.size() >> 8));
    out.insert(out.end(), binary.begin(), binary.end());
    out.push_back(signature);
    // The sum is cut to 8 bits by the cast. sumOffset shifts it so that a test can forge a wrong
    // checksum.
    out.push_back(static_cast<std::uint8_t>(std::accumulate(binary.begin(), binary.end(), 0u) + sumOffset));
    out.insert(out.end(), zeros, 0x00);
    return out;
}

// The default sub-group is 5, the one whose images in these tests use signature 0x3C and no
// padding.
struct Bridge {
    explicit Bridge(int subGroup = 5)
        : model(std::make_shared<ASMediaBridge>(ASMediaBridge::chipOfSubGroup(subGroup),
            ASMediaBridge::makeConfig("SER0001", "Mirrane", "Drive", 0x174C, 0x55AA), kOldVersion))
        , bus(model)
    {
    }

    DiskBus::Outcome write(Bytes data, std::uint8_t opcode)
    {
        // Only the low 8 bits of the size go into byte 4, so a 1024-byte image carries 0 there.
        // The full size is still passed to run as the transfer length.
        const auto length = static_cast<std::uint8_t>(data.size());
        return bus.run(block({ opcode, 0, 0, 0, length }), Out, data.size(), data.data());
    }

    Bytes version()
    {
        // The buffer is prefilled with 0xEE so that any byte the bridge leaves unwritten stands
        // out.
        Bytes data(6, 0xEE);
        // Reads six bytes of the register window starting at 0x07F0, which is where the running
        // version sits.
        EXPECT_TRUE(bus.run(block({ 0xE4, 6, 0, 0x07, 0xF0 }), In, 6, data.data()).good());
        return data;
    }

    std::shared_ptr<ASMediaBridge> model;
    DiskBus bus;
};

Bytes bytesOf(const ASMediaBridge::Version& version)
{
    return Bytes(version.begin(), version.end());
}

} // namespace

TEST(ASMediaBridgeTest, InquiryNamesTheChipLowByteFirst)
{
    // Sub-group 9 reports identifier 0x2360 in bytes 36 and 37, low byte first, and the revision
    // text "0100" in bytes 32 to 35.
    Bridge bridge(9);
    Bytes answer(38, 0xEE);
    const DiskBus::Outcome outcome = bridge.bus.run(block({ 0x12, 0, 0, 0, 38 }), In, 38, answer.data());
    ASSERT_TRUE(outcome.good());
    EXPECT_EQ(outcome.realized, 38u);
    EXPECT_EQ(answer[36], 0x60);
    EXPECT_EQ(answer[37], 0x23);
    EXPECT_EQ(std::string(answer.begin() + 32, answer.begin() + 36), "0100");
}

TEST(ASMediaBridgeTest, ConfigurationIsReadAndWrittenOnlyWithItsChecksum)
{
    Bridge bridge;
    Bytes read(128, 0);
    ASSERT_TRUE(bridge.bus.run(block({ 0xE0, 0, 0, 0, 128 }), In, 128, read.data()).good());
    // The serial starts at byte 4 and is padded with 0xFF. The vendor ID sits at bytes 116 and
    // 117, low byte first.
    EXPECT_EQ(std::string(read.begin() + 4, read.begin() + 11), "SER0001");
    EXPECT_EQ(read[11], 0xFF);
    EXPECT_EQ(read[116], 0x4C);
    EXPECT_EQ(read[117], 0x17);
    // The checksum byte is the 8-bit sum of bytes 4 to 126.
    EXPECT_EQ(read[127], static_cast<std::uint8_t>(std::accumulate(read.begin() + 4, read.begin() + 127, 0u)));

    Bytes changed = read;
    changed[116] = 0x01;
    // Changing a byte without fixing the checksum is refused, and the stored configuration stays
    // as it was.
    EXPECT_FALSE(bridge.write(changed, 0xE1).good()) << "stale checksum";
    EXPECT_EQ(bridge.model->config()[116], 0x4C);
    // The checksum is adjusted by removing the old byte and adding the new one, modulo 256.
    changed[127] = static_cast<std::uint8_t>(changed[127] - 0x4C + 0x01);
    EXPECT_TRUE(bridge.write(changed, 0xE1).good());
    EXPECT_EQ(bridge.model->config()[116], 0x01);
    EXPECT_FALSE(bridge.write(Bytes(64, 0), 0xE1).good()) << "short block";
}

TEST(ASMediaBridgeTest, FirmwareImageChecksPerChip)
{
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(300, kNewVersion);
    for (const ImageRule& c : kImageRules) {
        SCOPED_TRACE(c.subGroup);
        Bridge bridge(c.subGroup);
        // A padding count the rule does not expect: 4 when the rule wants none, and none when it
        // wants some.
        const std::size_t otherZeros = c.zeros == 0 ? 4 : 0;
        // Flipping the low bit gives a signature that is wrong for every rule.
        EXPECT_FALSE(bridge.write(image(binary, static_cast<std::uint8_t>(c.signature ^ 0x01), c.zeros), 0xE3).good());
        EXPECT_FALSE(bridge.write(image(binary, c.signature, c.zeros, 1), 0xE3).good()) << "bad checksum";
        EXPECT_FALSE(bridge.write(image(binary, c.signature, otherZeros), 0xE3).good()) << "zero bytes";
        Bytes truncated = image(binary, c.signature, c.zeros);
        // 300 is 0x012C, so flipping the low bit declares 301 bytes while only 300 arrive.
        truncated[0] ^= 0x01; // length field disagrees with what arrives
        EXPECT_FALSE(bridge.write(truncated, 0xE3).good()) << "length";
        if (c.zeros != 0) {
            Bytes dirty = image(binary, c.signature, c.zeros);
            dirty.back() = 0x01;
            EXPECT_FALSE(bridge.write(dirty, 0xE3).good()) << "non-zero tail";
        }
        // None of the rejected writes may leave anything flashed.
        EXPECT_TRUE(bridge.model->flashedImage().empty());
        EXPECT_TRUE(bridge.write(image(binary, c.signature, c.zeros), 0xE3).good());
        EXPECT_EQ(bridge.model->flashedImage(), image(binary, c.signature, c.zeros));
    }
}

TEST(ASMediaBridgeTest, NewFirmwareRunsOnlyAfterPowerUp)
{
    Bridge bridge;
    EXPECT_EQ(bridge.version(), bytesOf(kOldVersion));
    ASSERT_TRUE(bridge.write(image(ASMediaBridge::makeFirmwareBinary(1000, kNewVersion), 0x3C, 0), 0xE3).good());
    // Flashing alone does not change the running version; only powerUp does.
    EXPECT_EQ(bridge.version(), bytesOf(kOldVersion));
    bridge.model->powerUp();
    EXPECT_EQ(bridge.version(), bytesOf(kNewVersion));
    // A second power-up without a new image changes nothing.
    bridge.model->powerUp();
    EXPECT_EQ(bridge.version(), bytesOf(kNewVersion));
}

TEST(ASMediaBridgeTest, RegisterWindowOutsideTheVersionReadsZero)
{
    Bridge bridge;
    Bytes data(8, 0xEE);
    // Starting two bytes below 0x07F0 gives two zero bytes followed by the six version bytes.
    ASSERT_TRUE(bridge.bus.run(block({ 0xE4, 8, 0, 0x07, 0xEE }), In, 8, data.data()).good());
    EXPECT_EQ(data, (Bytes { 0x00, 0x00, 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 }));
    // A 4-byte read starting at 0xFFFE runs past the end of the window.
    EXPECT_FALSE(bridge.bus.run(block({ 0xE4, 4, 0, 0xFF, 0xFE }), In, 4, data.data()).good()) << "past the window";
}

TEST(ASMediaBridgeTest, InjectedFailuresAndUnknownCommands)
{
    Bridge bridge;
    // The next two 0xE0 commands fail and the third succeeds.
    bridge.model->failNext(0xE0, 2);
    Bytes read(128, 0);
    EXPECT_FALSE(bridge.bus.run(block({ 0xE0, 0, 0, 0, 128 }), In, 128, read.data()).good());
    EXPECT_FALSE(bridge.bus.run(block({ 0xE0, 0, 0, 0, 128 }), In, 128, read.data()).good());
    EXPECT_TRUE(bridge.bus.run(block({ 0xE0, 0, 0, 0, 128 }), In, 128, read.data()).good());
    EXPECT_FALSE(bridge.bus.run(block({ 0xEF }), In, 4, read.data()).good());
    // The log counts every command, the failed ones and the unknown 0xEF included.
    EXPECT_EQ(bridge.model->commandLog().size(), 4u);
}

TEST(ASMediaBridgeTest, UnplugDuringFirmwareWriteLeavesNoFirmware)
{
    Bridge bridge;
    int unplugs = 0;
    // The callback runs while the firmware write is in progress and detaches the bus.
    bridge.model->unplugDuringFirmwareWrite([&] {
        ++unplugs;
        bridge.bus.unplug();
    });
    EXPECT_FALSE(bridge.write(image(ASMediaBridge::makeFirmwareBinary(1000, kNewVersion), 0x3C, 0), 0xE3).good());
    EXPECT_EQ(unplugs, 1);
    EXPECT_FALSE(bridge.bus.attached());
    bridge.model->powerUp();
    // With no complete image flashed, power-up leaves a value-initialised version.
    EXPECT_EQ(bridge.model->runningVersion(), ASMediaBridge::Version {});
}

TEST(ASMediaBridgeTest, UsbCostIsThreeMicroframesPerCommandAndAThirteenthPerPacket)
{
    Bridge bridge;
    Bytes read(128, 0);
    ASSERT_TRUE(bridge.bus.run(block({ 0xE0, 0, 0, 0, 128 }), In, 128, read.data()).good());
    // Command block, data and status in a microframe each (3 x 125 us), one 512-byte packet
    // (125 us / 13, 9615 ns).
    EXPECT_EQ(bridge.model->usbTiming().charged().count(), 384615);
    // A 1020-byte binary plus 4 header and trailer bytes makes 1024 bytes, which is two 512-byte
    // packets (2 × 9615 = 19230).
    ASSERT_TRUE(bridge.write(image(ASMediaBridge::makeFirmwareBinary(1020, kNewVersion), 0x3C, 0), 0xE3).good());
    // 1024 bytes: three microframes more and two packets.
    EXPECT_EQ(bridge.model->usbTiming().charged().count(), 384615 + 375000 + 19230);
}
