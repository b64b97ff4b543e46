// The simulated STM32's system bootloader, driven directly on its I2C bus.
#include "stm32/Stm32Micro.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using sim::Stm32Micro;

namespace {

struct Bootloader {
    // Restarts take no time, so the bootloader answers at once; the micro starts in it, and it
    // answers at I2C address 0x3B.
    Bootloader()
    {
        Stm32Micro::Settings settings;
        settings.restartTime = Talvo::Clock::Duration::zero();
        micro = std::make_unique<Stm32Micro>(settings);
        micro->restart(Stm32Micro::Running::Bootloader);
    }
    bool write(const Bytes& data) { return micro->write(0x3B, data); }
    Bytes read(std::size_t count)
    {
        Bytes data;
        EXPECT_TRUE(micro->read(0x3B, count, data));
        return data;
    }
    // Runs one write-memory exchange and returns the last reply byte. The command 0x31 goes with
    // its complement 0xCE (0x31 ^ 0xFF); the address goes big-endian with the XOR of its bytes,
    // for 0x08000000 the frame 08 00 00 00 08. A rejected address ends the exchange with a NACK.
    std::uint8_t writeMemory(std::uint32_t address, const Bytes& data)
    {
        write({ 0x31, 0xCE });
        EXPECT_EQ(read(1), Bytes { Stm32Micro::kAck });
        const Bytes frame { static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>((address >> 24) ^ (address >> 16) ^ (address >> 8) ^ address) };
        write(frame);
        if (read(1) != Bytes { Stm32Micro::kAck })
            return Stm32Micro::kNack;
        // The data frame is the count minus one, then the bytes, then the XOR of all of them: for
        // { 1, 2, 3, 4 } it is 03 01 02 03 04 07.
        Bytes dataFrame(data.size() + 1);
        dataFrame[0] = static_cast<std::uint8_t>(data.size() - 1);
        std::copy(data.begin(), data.end(), dataFrame.begin() + 1);
        std::uint8_t sum = 0;
        for (const std::uint8_t b : dataFrame)
            sum ^= b;
        dataFrame.push_back(sum);
        write(dataFrame);
        return read(1).at(0);
    }
    std::unique_ptr<Stm32Micro> micro;
};

} // namespace

TEST(Stm32MicroTest, AnswersOnlyAtTheAddressOfWhatRuns)
{
    Bootloader b;
    Bytes data;
    // Neither 0x30 nor 0x5D answers while the bootloader runs.
    EXPECT_FALSE(b.micro->read(0x30, 16, data));
    EXPECT_FALSE(b.micro->write(0x5D, { 0x01, 0xFE }));
    b.micro->restart(Stm32Micro::Running::Application);
    EXPECT_TRUE(b.micro->read(0x30, 16, data));
    EXPECT_EQ(data, Bytes(16, 0)); // idle: length 0
}

TEST(Stm32MicroTest, CommandFramesAndTheGetReply)
{
    Bootloader b;
    b.write({ 0x01, 0xFF }); // complement wrong
    EXPECT_EQ(b.read(1), Bytes { Stm32Micro::kNack });
    b.write({ 0x00, 0xFF });
    EXPECT_EQ(b.read(1), Bytes { Stm32Micro::kAck });
    // The reply's first byte, 11, is one less than the twelve bytes after it; a trailing ACK
    // closes it, and then nothing is left to read.
    EXPECT_EQ(b.read(13), (Bytes { 11, 0x10, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92 }));
    EXPECT_EQ(b.read(1), Bytes { Stm32Micro::kAck });
    Bytes nothing;
    EXPECT_FALSE(b.micro->read(0x3B, 1, nothing));
}

TEST(Stm32MicroTest, WriteMemoryNeedsErasedFlashWordsAndChecksums)
{
    Bootloader b;
    // The factory firmware is still there.
    EXPECT_EQ(b.writeMemory(0x08000000, { 1, 2, 3, 4 }), Stm32Micro::kNack);
    // 0x44 with its complement 0xBB, then a two-byte argument with its XOR (0xFF ^ 0xFF = 0x00);
    // once both are ACKed the flash takes writes.
    b.write({ 0x44, 0xBB });
    EXPECT_EQ(b.read(1), Bytes { Stm32Micro::kAck });
    b.write({ 0xFF, 0xFF, 0x00 });
    EXPECT_EQ(b.read(1), Bytes { Stm32Micro::kAck });
    EXPECT_EQ(b.writeMemory(0x08000000, { 1, 2, 3 }), Stm32Micro::kNack); // not whole words
    // Four bytes, but at an address off a word boundary.
    EXPECT_EQ(b.writeMemory(0x08000002, { 1, 2, 3, 4 }), Stm32Micro::kNack);
    EXPECT_EQ(b.writeMemory(0x08000000, { 1, 2, 3, 4 }), Stm32Micro::kAck);
    EXPECT_EQ(b.writeMemory(0x08000000, { 1, 2, 3, 4 }), Stm32Micro::kNack); // written already
    b.micro->spoilChecksumOfDataFrame(0);
    // The spoiled checksum gets this write rejected, and the flash shows only the first word, with
    // the rest still erased to 0xFF.
    EXPECT_EQ(b.writeMemory(0x08000004, { 5, 6, 7, 8 }), Stm32Micro::kNack);
    EXPECT_EQ(b.micro->flash(8), (Bytes { 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF }));
}

TEST(Stm32MicroTest, ApplicationAfterAFlashRunsOnlyARegisteredImage)
{
    Bootloader b;
    b.micro->registerFirmware({ 9, 9, 9, 9, 9 }, "3.0");
    b.write({ 0x44, 0xBB });
    b.read(1);
    b.write({ 0xFF, 0xFF, 0x00 });
    b.read(1);
    b.writeMemory(0x08000000, { 9, 9, 9, 9 });
    b.micro->restart(Stm32Micro::Running::Application);
    Bytes data;
    EXPECT_FALSE(b.micro->read(0x30, 16, data)); // half an image: nothing runs
    b.micro->restart(Stm32Micro::Running::Bootloader);
    // The fifth registered byte, padded with erased bytes to a whole word, completes the image;
    // the application then runs and reports its version.
    b.writeMemory(0x08000004, { 9, 0xFF, 0xFF, 0xFF });
    b.micro->restart(Stm32Micro::Running::Application);
    EXPECT_EQ(b.micro->applicationVersion(), "3.0");
    EXPECT_TRUE(b.micro->read(0x30, 16, data));
}
