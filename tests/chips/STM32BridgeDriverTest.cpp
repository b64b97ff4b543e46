// The driver of an STM32 behind a drive's bridge, over a simulated STM32 on the simulated bridge's I2C
// bus: every command crosses the engine's pass-through, the device-access library and the kernel
// extension.
#include "SCSItoSTM32ChipBridgeEntryPoint.h"

#include "SCSICmdLock.h"
#include "support/LogCapture.h"
#include "support/PluggedStm32.h"

#include <kernel/KernelLog.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::SCSItoSTM32ChipBridgeEntryPoint;
using Private = Talvo::SCSItoSTM32ChipBridgeEntryPointPrivate;

// Deterministic test bytes: byte i is seed + 13·i modulo 256. For seed 1 that gives 01 0E 1B 28
// and so on. Because 13 is odd, the pattern only repeats after 256 bytes, so a misplaced chunk or
// block shows up as a mismatch.
Bytes imageOf(std::size_t size, std::uint8_t seed = 1)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(seed + i * 13);
    return image;
}

// XOR of the first count bytes, the checksum that ends each bootloader frame. Pushing it onto the
// frame makes the XOR of the whole frame zero. count must not exceed bytes.size().
std::uint8_t xorAll(const Bytes& bytes, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum;
}

// Ends a device fault after `real` time unless the test is over first, so that a driver without a bound
// fails the test's assertions instead of hanging it.
class Watchdog {
public:
    // wait_for with a predicate returns false only when the time runs out while m_over is still
    // false, and only then does the action run. m_thread is declared last, so the mutex, the
    // condition and the flag exist before the thread starts.
    Watchdog(std::chrono::milliseconds real, std::function<void()> action)
        : m_thread([this, real, action = std::move(action)] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, real, [this] { return m_over; }))
                action();
        })
    {
    }
    // m_over is set under the lock before the notify, so the thread either sees it in the
    // predicate or is woken by the notify. join then waits for the thread, including any action
    // that has already begun.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

// A driver on a plugged STM32, built as the engine builds it.
struct Rig {
    // subGroup is taken as an int so tests can pass raw numbers such as 15, 25 and 26. fast is
    // declared before the other members, so the factor of 10 is in force while the STM32 is
    // plugged and discovered, and it lasts until they are destroyed.
    explicit Rig(int subGroup = 25)
        : subGroup(static_cast<ChipSubGroupType>(subGroup))
        , stm32(subGroup, settings(subGroup))
        , drive(stm32.plugged.discover())
    {
    }
    // Starts from the subgroup's settings and only sets the STM32's restart time to 300 ms.
    static sim::Stm32Micro::Settings settings(int subGroup)
    {
        sim::Stm32Micro::Settings s = PluggedStm32::settingsFor(subGroup);
        s.restartTime = std::chrono::milliseconds(300);
        return s;
    }
    // Each call builds a new driver on the same drive. Construction alone sends the version and
    // device-information queries, so tests that count commands clear the log after building it.
    std::unique_ptr<SCSItoSTM32ChipBridgeEntryPoint> driver()
    {
        return std::make_unique<SCSItoSTM32ChipBridgeEntryPoint>(subGroup, drive);
    }
    // A driver already switched to update mode, the logs cleared.
    std::unique_ptr<SCSItoSTM32ChipBridgeEntryPoint> updatingDriver()
    {
        // The log is cleared only after the switch, so a test sees just the update's own commands.
        auto chip = driver();
        EXPECT_TRUE(chip->switchToUpdateMode());
        stm32.bridge->clearLog();
        return chip;
    }

    // Time runs fast for the one-second pauses and the reply windows, yet slow enough that the STM32's
    // restart and the injected read failures keep their order with them on a busy machine.
    Talvo::ScopedClockFactor fast { 10 };
    ChipSubGroupType subGroup;
    PluggedStm32 stm32;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> drive;
};

} // namespace

// Construction sends four tunnel commands: a 0xD2 write of a 6-byte request, then a 16-byte 0xD1
// read, twice over. The second request differs from the first only in its last byte, 0x01 instead
// of 0x02.
TEST(STM32BridgeDriverTest, ConstructionQueriesVersionThenDeviceInformation)
{
    Rig rig;
    const auto chip = rig.driver();
    const auto log = rig.stm32.tunnelLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].cdb, (Bytes { 0xD2, 0x53, 0x65, 0x74, 0x4C, 0x65, 0x64, 0x00, 0x00, 0x30, 0x06, 0x00 }));
    EXPECT_EQ(log[0].dataOut, (Bytes { 0x06, 0x00, 0x01, 0x01, 0x02, 0x02 }));
    EXPECT_EQ(log[1].cdb, (Bytes { 0xD1, 0x47, 0x65, 0x74, 0x4C, 0x65, 0x64, 0x00, 0x00, 0x30, 0x10, 0x00 }));
    EXPECT_EQ(log[1].requested, 16u);
    EXPECT_EQ(log[2].dataOut, (Bytes { 0x06, 0x00, 0x01, 0x01, 0x02, 0x01 }));

    EXPECT_EQ(chip->getFirmwareVersion(), "1.0.0");
    const nlohmann::json info = chip->fillJSON();
    EXPECT_EQ(info["Specific"], nlohmann::json({ { "SCSI_to_STM32_HardwareType", "0x0A" } }));
    EXPECT_EQ(info["Device"]["VID"], "0x2B61");
    EXPECT_EQ(info["Device"]["PID"], "0x2001");
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "STM0001");
    EXPECT_TRUE(chip->validateEntryPoint());
    EXPECT_EQ(chip->getIOFeatures(), (std::vector<ChipIOFeatures> { ChipIOFeatures::Read, ChipIOFeatures::Write }));
    EXPECT_EQ(chip->getChipGroupType(), Talvo::ChipGroupType::SCSItoSTM32bridge);
}

// With no drive, construction still tries both queries and logs a line for each failure. The
// driver keeps its defaults: version 0.0.1, hardware type 0x00 and VID 0x0000.
TEST(STM32BridgeDriverTest, DriverWithoutDrive)
{
    LogCapture capture("stm32-nodrive");
    SCSItoSTM32ChipBridgeEntryPoint chip(ChipSubGroupType::STM32_ASMediaBridgeTamsel, nullptr);
    EXPECT_EQ(chip.getIOFeatures(), std::vector<ChipIOFeatures> { ChipIOFeatures::None });
    EXPECT_EQ(chip.getFirmwareVersion(), "0.0.1");
    EXPECT_FALSE(chip.validateEntryPoint());
    const nlohmann::json info = chip.fillJSON();
    EXPECT_EQ(info["Specific"]["SCSI_to_STM32_HardwareType"], "0x00");
    EXPECT_EQ(info["Device"]["VID"], "0x0000");
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "");
    const Bytes image = imageOf(16);
    // With no Write feature, the update stops with ChipInReadOnlyMode.
    EXPECT_FALSE(chip.update(memoryImage(image)));
    EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::ChipInReadOnlyMode);
    EXPECT_FALSE(chip.switchToNormalMode());
    const std::string log = capture.text();
    EXPECT_NE(log.find("Error answer for command claimFWVersion. Need non zero, received 0"), std::string::npos);
    EXPECT_NE(log.find("claimDeviceInfo: Response is empty"), std::string::npos);
}

// Subgroups 15, 25 and 26 are all reported as ASMTamsel, yet they differ in the address that every
// update command carries at CDB offset 9: 0x3B for 15 and 25, 0x5D for 26.
TEST(STM32BridgeDriverTest, ReportedSubGroupAndBootloaderAddressPerSubGroup)
{
    struct Case {
        int subGroup;
        std::uint8_t bootloader;
    };
    for (const Case c : { Case { 15, 0x3B }, Case { 25, 0x3B }, Case { 26, 0x5D } }) {
        SCOPED_TRACE(c.subGroup);
        Rig rig(c.subGroup);
        const auto chip = rig.driver();
        EXPECT_EQ(chip->getChipSubGroupType(), ChipSubGroupType::ASMTamsel);
        EXPECT_TRUE(chip->switchToUpdateMode());
        // The switch must really restart the simulated STM32 into its bootloader, not just return
        // true.
        EXPECT_EQ(rig.stm32.micro->running(), sim::Stm32Micro::Running::Bootloader);
        rig.stm32.bridge->clearLog();
        const Bytes image = imageOf(8);
        EXPECT_TRUE(chip->update(memoryImage(image)));
        for (const sim::ScsiCommand& command : rig.stm32.tunnelLog())
            EXPECT_EQ(command.cdb[9], c.bootloader);
    }
}

// The update switch sends, in order, a 4-byte reset request, a read of its answer, and the 0xD0
// mode block with no data. It takes at least one second on Talvo::Clock, which the rig's factor of
// 10 speeds up.
TEST(STM32BridgeDriverTest, SwitchesSendResetThenModeBlockAndPauseOneSecond)
{
    Rig rig;
    const auto chip = rig.driver();
    rig.stm32.bridge->clearLog();
    auto start = Talvo::Clock::steadyNow();
    EXPECT_TRUE(chip->switchToUpdateMode());
    EXPECT_GE(Talvo::Clock::steadyNow() - start, std::chrono::seconds(1));
    auto log = rig.stm32.tunnelLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].dataOut, (Bytes { 0x04, 0x00, 0x04, 0x01 }));
    EXPECT_EQ(log[1].cdb[0], 0xD1);
    EXPECT_EQ(log[2].cdb, (Bytes { 0xD0, 0x01, 0x4E, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(log[2].dataOut.empty());
    EXPECT_EQ(log[2].requested, 0u);

    rig.stm32.bridge->clearLog();
    // The normal switch sends only the 0xD0 block, with 0x02 as its second byte and no reset
    // before it.
    EXPECT_TRUE(chip->switchToNormalMode());
    log = rig.stm32.tunnelLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb, (Bytes { 0xD0, 0x02, 0x4E, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(rig.stm32.micro->running(), sim::Stm32Micro::Running::Application);

    // The pause comes also when the bridge refuses the switch.
    rig.stm32.bridge->failNext(0xD0);
    start = Talvo::Clock::steadyNow();
    EXPECT_FALSE(chip->switchToUpdateMode());
    EXPECT_GE(Talvo::Clock::steadyNow() - start, std::chrono::seconds(1));
}

// Each write carries a 2-byte header (total length, chunk type) and at most 62 data bytes. For
// example, 62 bytes fit in one type-0 write, 63 go as 2/62 then 4/1, and 125 as 2/62, 3/62, 4/1.
TEST(STM32BridgeDriverTest, PacketsGoInChunksOfAtMost62Bytes)
{
    Rig rig;
    // The private class is used directly, so sendPacket, reset and each bootloader step can be
    // called on their own.
    Private stm32(rig.subGroup, rig.drive);
    struct Case {
        std::size_t size;
        std::vector<std::pair<std::uint8_t, std::size_t>> chunks; // type, data bytes
    };
    const Case cases[] = {
        { 62, { { 0, 62 } } },
        { 63, { { 2, 62 }, { 4, 1 } } },
        { 125, { { 2, 62 }, { 3, 62 }, { 4, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        rig.stm32.bridge->clearLog();
        const Bytes packet = imageOf(c.size, 7);
        ASSERT_TRUE(stm32.sendPacket(packet));
        const auto writes = rig.stm32.writes();
        ASSERT_EQ(writes.size(), c.chunks.size());
        Bytes joined;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            // The length byte includes the header, so 62 data bytes give 64.
            EXPECT_EQ(writes[i].size(), c.chunks[i].second + 2);
            EXPECT_EQ(writes[i][0], c.chunks[i].second + 2);
            EXPECT_EQ(writes[i][1], c.chunks[i].first);
            // With the headers removed, the chunks joined in order must equal the packet byte for
            // byte, and the simulated STM32 must have put the same packet back together.
            joined.insert(joined.end(), writes[i].begin() + 2, writes[i].end());
        }
        EXPECT_EQ(joined, packet);
        EXPECT_EQ(rig.stm32.micro->receivedPackets().back(), packet);
    }
}

// Each row replaces the version answer, either whole or as raw 16-byte reads. It then checks the
// version string, with 0.0.1 as the fallback, and the log line.
TEST(STM32BridgeDriverTest, ReceivedVersionAnswers)
{
    using Chunks = std::vector<Bytes>;
    struct Case {
        const char* name;
        Bytes answer; // replaces the version answer when not empty
        Chunks raw; // or these 16-byte reads
        std::string version;
        const char* line;
    };
    // The length byte says 20 but the read holds only 16 bytes. The version comes out as the
    // twelve letters followed by three NUL characters, not as a failure.
    const Chunks longLength { { 20, 0, 0x02, 0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L' } };
    // atBound is exactly 4096 bytes and is accepted. pastBound is one byte more and falls back
    // with the 4096-byte line.
    Bytes atBound { 0x02, 0x00 };
    atBound.resize(4096, 'v');
    Bytes pastBound = atBound;
    pastBound.push_back('v');
    // The second header byte fails the answer at 0x01 but passes at 0x30, as the two status rows
    // show. In the raw transport row, the 5 in the second chunk byte is what reports the error.
    const Case cases[] = {
        { "header only", { 0x02, 0x00 }, {}, "0.0.1", "Need non zero, received 0" },
        { "one data byte", { 0x02, 0x00, 0x00 }, {}, "", nullptr },
        { "status nibble", { 0x02, 0x01, '9', 0x00 }, {}, "0.0.1",
            "Error received for answer for function 1. Received len = 4" },
        { "status high bits", { 0x02, 0x30, '9', 0x00 }, {}, "9", nullptr },
        { "length byte 1", {}, { { 1, 0 } }, "0.0.1", nullptr },
        { "length byte 20", {}, longLength, std::string("ABCDEFGHIJKL") + std::string(3, '\0'), nullptr },
        { "transport error", {}, { { 4, 5, 0x02, 0x00 } }, "0.0.1",
            "Error chunks processing. Transport error received" },
        { "answer of 4096 bytes", atBound, {}, std::string(4093, 'v'), nullptr },
        { "answer past 4096 bytes", pastBound, {}, "0.0.1", "Packet longer than 4096 bytes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        LogCapture capture("stm32-receive");
        // An empty answer means the row uses its raw chunks instead.
        if (!c.answer.empty())
            rig.stm32.micro->replaceNextAnswer(c.answer);
        rig.stm32.micro->queueRawChunks(c.raw);
        const auto chip = rig.driver();
        EXPECT_EQ(chip->getFirmwareVersion(), c.version);
        // The device-information query after it still works.
        EXPECT_EQ(chip->fillSpecificJSON()["SCSI_to_STM32_HardwareType"], "0x0A");
        if (c.line != nullptr) {
            EXPECT_NE(capture.text().find(c.line), std::string::npos) << capture.text();
        }
    }
}

// The STM32 sends middle chunks and never an end chunk, so only the 4096-byte bound stops the
// receive. With 14 data bytes per chunk, 4096/14 is 292, plus 3 gives 295 commands per query and
// 590 for both. The watchdog switches the fault off after 5 s of real time, so a driver without
// the bound fails rather than hangs.
TEST(STM32BridgeDriverTest, MiddleChunksWithoutEndFailTheReceive)
{
    Rig rig;
    LogCapture capture("stm32-endless");
    rig.stm32.micro->sendMiddleChunksForever(true);
    // Set up before the driver is built, so its timer already runs during construction, where both
    // queries happen.
    const Watchdog watchdog(std::chrono::seconds(5), [&rig] { rig.stm32.micro->sendMiddleChunksForever(false); });
    const auto chip = rig.driver();
    EXPECT_EQ(chip->getFirmwareVersion(), "0.0.1");
    EXPECT_NE(capture.text().find("Packet longer than 4096 bytes"), std::string::npos);
    // 4,096 bytes of 14-byte chunks, and the one that passes the bound, per query.
    EXPECT_LE(rig.stm32.tunnelLog().size(), 2u * (4096 / 14 + 3));
}

// reset succeeds only on exactly 05 0F. A different second byte, a different first byte, or a
// third byte each fail with their own line, which prints the bytes in decimal: 0x10 is shown as
// [16].
TEST(STM32BridgeDriverTest, ResetAnswers)
{
    struct Case {
        Bytes answer;
        bool result;
        const char* line;
    };
    const Case cases[] = {
        { { 0x05, 0x0F }, true, nullptr },
        { { 0x05, 0x10 }, false, "reset: Error received reset answer. Answer [5][16]" },
        { { 0x06, 0x00 }, false, "reset: Error received reset answer. Answer [6][0]" },
        { { 0x05, 0x00, 0x00 }, false, "reset: Error received reset answer. Received len 3" },
    };
    for (const Case& c : cases) {
        Rig rig;
        Private stm32(rig.subGroup, rig.drive);
        LogCapture capture("stm32-reset");
        rig.stm32.micro->replaceNextAnswer(c.answer);
        EXPECT_EQ(stm32.reset(), c.result);
        if (c.line != nullptr) {
            EXPECT_NE(capture.text().find(c.line), std::string::npos) << capture.text();
        }
    }
}

// 253 bytes exceed the 252-byte limit of one Write Memory block. So the image goes as 252 bytes at
// 0x08000000, then 1 byte at 0x080000FC, since 0xFC is 252.
TEST(STM32BridgeDriverTest, ImageOf253BytesGoesAsTwoWriteMemoryExchanges)
{
    Rig rig;
    const auto chip = rig.updatingDriver();
    const Bytes image = imageOf(253);
    ASSERT_TRUE(chip->update(memoryImage(image)));
    EXPECT_EQ(chip->updatingErrorCode(), ChipUpdateErrorType::NoError);

    // A data frame starts with the byte count minus one: 252 bytes give 251. The count, the bytes
    // and a checksum over all of it follow.
    Bytes firstFrame { 251 };
    firstFrame.insert(firstFrame.end(), image.begin(), image.begin() + 252);
    firstFrame.push_back(xorAll(firstFrame, firstFrame.size()));
    // The last byte is padded with three 0xFF up to 4, so its count byte is 3.
    Bytes lastFrame { 0x03, image[252], 0xFF, 0xFF, 0xFF };
    lastFrame.push_back(xorAll(lastFrame, lastFrame.size()));
    // Each command's second byte is its first XOR 0xFF, for example 0x31 and 0xCE. Each address
    // frame ends with the XOR of its four bytes: 08 ^ 00 ^ 00 ^ FC = F4.
    const std::vector<Bytes> expected {
        { 0x01, 0xFE }, // Get Version
        { 0x00, 0xFF }, // Get
        { 0x44, 0xBB }, // Erase
        { 0xFF, 0xFF, 0x00 }, // global mass erase
        { 0x31, 0xCE }, // Write Memory
        { 0x08, 0x00, 0x00, 0x00, 0x08 },
        firstFrame,
        { 0x31, 0xCE },
        { 0x08, 0x00, 0x00, 0xFC, 0xF4 },
        lastFrame,
    };
    EXPECT_EQ(rig.stm32.writes(), expected);
    // The image padded with 0xFF to a multiple of 4, erased flash after it.
    Bytes flashed = image;
    flashed.insert(flashed.end(), 3 + 4, 0xFF);
    EXPECT_EQ(rig.stm32.micro->flash(flashed.size()), flashed);
}

// With 248-byte blocks, 500 bytes go to 0x08000000, 0x080000F8 (248) and 0x080001F0 (496), the
// last block holding 4 bytes. Its checksum is 08 ^ 00 ^ 01 ^ F0 = F9.
TEST(STM32BridgeDriverTest, SubGroup26Writes248ByteBlocks)
{
    Rig rig(26);
    const auto chip = rig.updatingDriver();
    const Bytes image = imageOf(500);
    ASSERT_TRUE(chip->update(memoryImage(image)));
    std::vector<Bytes> addresses;
    // Address frames are the 5-byte writes that begin with 0x08.
    for (const Bytes& write : rig.stm32.writes())
        if (write.size() == 5 && write[0] == 0x08)
            addresses.push_back(write);
    EXPECT_EQ(addresses,
        (std::vector<Bytes> {
            { 0x08, 0x00, 0x00, 0x00, 0x08 }, { 0x08, 0x00, 0x00, 0xF8, 0xF0 }, { 0x08, 0x00, 0x01, 0xF0, 0xF9 } }));
    EXPECT_EQ(rig.stm32.micro->flash(500), image);
}

// Each row injects one bootloader fault during a 1000-byte update. It checks the result, the error
// code, the log lines and, on success, the flash.
TEST(STM32BridgeDriverTest, BootloaderFaultsGiveCodesAndLines)
{
    using Micro = sim::Stm32Micro;
    struct Case {
        const char* name;
        std::function<void(Micro&)> fault;
        ChipUpdateErrorType code;
        std::vector<const char*> lines;
    };
    // With 252-byte blocks, block 2 starts at 504 = 0x1F8 and data frame 1 at 252 = 0xFC. The
    // endless read failure stops the very first block, at 0x08000000.
    const Case cases[] = {
        { "busy three times", [](Micro& m) { m.busyBeforeReplies(3); }, ChipUpdateErrorType::NoError, {} },
        { "nack on block 2", [](Micro& m) { m.nackDataFrame(2); }, ChipUpdateErrorType::WriteFirmwareFailed,
            { "writeMemory: Failed to get ACK code on writing buffer",
                "update: Issue while writing at address {0x00000000080001F8}" } },
        { "checksum spoilt", [](Micro& m) { m.spoilChecksumOfDataFrame(1); }, ChipUpdateErrorType::WriteFirmwareFailed,
            { "update: Issue while writing at address {0x00000000080000FC}" } },
        // The faults are counted in reads, not timed: a thread held up on a busy machine cannot turn them
        // around. A few failed reads are retried within the window ...
        { "reads fail inside the window", [](Micro& m) { m.failReadsAfterDataFrame(3); }, ChipUpdateErrorType::NoError,
            {} },
        // ... reads that keep failing are given up on when it ends (a driver that never gives up reads its ACK
        // once the watchdog ends the fault, and the row fails).
        { "reads fail past the window", [](Micro& m) { m.failReadsAfterDataFrame(Micro::kForever); },
            ChipUpdateErrorType::WriteFirmwareFailed,
            { "getAck: error", "update: Issue while writing at address {0x0000000008000000}" } },
    };
    const Bytes image = imageOf(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto chip = rig.updatingDriver();
        // Four times slower than real time: the ACK's window of a second lasts four, so the reads retried
        // inside it stay inside it however long a busy machine holds them back.
        const Talvo::ScopedClockFactor slow(0.25);
        LogCapture capture("stm32-bootloader");
        c.fault(*rig.stm32.micro);
        // This ends the read faults after 10 s of real time, so a driver that never gives up still
        // lets the row finish, and fail.
        const Watchdog watchdog(std::chrono::seconds(10), [&rig] { rig.stm32.micro->endReadFaults(); });
        // update returns true exactly for the rows that expect NoError.
        EXPECT_EQ(chip->update(memoryImage(image)), c.code == ChipUpdateErrorType::NoError);
        EXPECT_EQ(chip->updatingErrorCode(), c.code);
        const std::string log = capture.text();
        for (const char* line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        if (c.code == ChipUpdateErrorType::NoError) {
            EXPECT_EQ(rig.stm32.micro->flash(image.size()), image);
        }
    }
}

// With the bootloader busy forever, the update fails no sooner than kBusyBound on the driver's
// clock. The factor of 2000 lets that bound pass quickly in real time, and the watchdog clears the
// fault after 5 s in case the driver has no bound.
TEST(STM32BridgeDriverTest, ABootloaderBusyForEverEndsAtTheBound)
{
    Rig rig;
    const auto chip = rig.updatingDriver();
    Talvo::ScopedClockFactor faster(2000);
    LogCapture capture("stm32-busy");
    rig.stm32.micro->busyBeforeReplies(sim::Stm32Micro::kForever);
    const Watchdog watchdog(std::chrono::seconds(5), [&rig] { rig.stm32.micro->busyBeforeReplies(0); });
    const auto start = Talvo::Clock::steadyNow();
    const Bytes image = imageOf(64);
    EXPECT_FALSE(chip->update(memoryImage(image)));
    EXPECT_GE(Talvo::Clock::steadyNow() - start, Private::kBusyBound);
    EXPECT_EQ(chip->updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
    const std::string log = capture.text();
    EXPECT_NE(log.find("getAck: error"), std::string::npos);
    // The failure comes at the device-information step, before any block is written.
    EXPECT_NE(log.find("update: Issue while trying to get info of the device"), std::string::npos);
    EXPECT_NE(log.find("getAck: response byte = 0x76"), std::string::npos);
}

// update checks its object before anything reaches the bootloader. An empty object, an array or a
// missing Bin key gives JsonInvalidOrEmpty, a Bin path that does not exist gives
// FirmwareInvalidOrEmpty, and a numeric Bin gives OtherError. At least one row is logged with
// "Exception: ".
TEST(STM32BridgeDriverTest, UpdateObjectsThatAreNotImages)
{
    Rig rig;
    const auto chip = rig.updatingDriver();
    LogCapture capture("stm32-objects");
    struct Case {
        nlohmann::json object;
        ChipUpdateErrorType code;
    };
    const Case cases[] = {
        { nlohmann::json::object(), ChipUpdateErrorType::JsonInvalidOrEmpty },
        { nlohmann::json::array({ 1 }), ChipUpdateErrorType::JsonInvalidOrEmpty },
        { { { "Other", 1 } }, ChipUpdateErrorType::JsonInvalidOrEmpty },
        { { { "Bin", "/nonexistent/image.bin" } }, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { { { "Bin", 5 } }, ChipUpdateErrorType::OtherError },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(chip->update(c.object));
        EXPECT_EQ(chip->updatingErrorCode(), c.code) << c.object;
    }
    EXPECT_NE(capture.text().find("Exception: "), std::string::npos);
    // Nothing reached the bootloader.
    EXPECT_TRUE(rig.stm32.tunnelLog().empty());
}

// While the test holds the drive's session lock, the driver's queries, each bootloader step and
// the update all fail without sending a tunnel command. The update reports WriteFirmwareFailed.
TEST(STM32BridgeDriverTest, SessionLockHeldElsewhereSendsNothing)
{
    Rig rig;
    // held lives to the end of the test and keeps the lock taken the whole time; the 1000 ms is
    // the wait allowed for getting it.
    const auto held = Talvo::SCSICmdLock::getSessionLock(rig.drive, std::chrono::milliseconds(1000));
    ASSERT_NE(held, nullptr);
    rig.stm32.bridge->clearLog();
    const auto chip = rig.driver();
    EXPECT_EQ(chip->getFirmwareVersion(), "0.0.1");
    EXPECT_TRUE(rig.stm32.tunnelLog().empty());
    Private stm32(rig.subGroup, rig.drive);
    EXPECT_FALSE(stm32.reset());
    EXPECT_FALSE(stm32.info());
    EXPECT_FALSE(stm32.eraseMemory());
    const Bytes block = imageOf(4);
    EXPECT_FALSE(stm32.writeMemory(0x08000000, block.data(), block.size()));
    const Bytes image = imageOf(16);
    EXPECT_FALSE(chip->update(memoryImage(image)));
    EXPECT_EQ(chip->updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
    EXPECT_TRUE(rig.stm32.tunnelLog().empty());
}

TEST(STM32BridgeDriverTest, InitSendsItsSyncByteThroughTheKernelExtension)
{
    // The kernel extension wires a send's buffer for both directions and refuses memory the caller may
    // not write: the sync byte must go from writable memory to reach the bridge at all.
    Rig rig;
    Private stm32(rig.subGroup, rig.drive);
    // Switching to update mode first makes init address the bootloader at 0x3B.
    ASSERT_TRUE(stm32.switchMode(Private::Mode::Update));
    rig.stm32.bridge->clearLog();
    kernel::KernelLog::clear();
    EXPECT_TRUE(stm32.init());
    EXPECT_FALSE(kernel::KernelLog::contains("Cannot prepare buffer"));
    const auto log = rig.stm32.tunnelLog();
    // init sends the byte 0x7F and reads one byte back, twice, giving four commands.
    ASSERT_EQ(log.size(), 4u);
    for (std::size_t i = 0; i < log.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].cdb, (Bytes { 0xD2, 'S', 'e', 't', 'L', 'e', 'd', 0x00, 0x00, 0x3B, 0x01, 0x00 }));
        EXPECT_EQ(log[i].dataOut, Bytes { 0x7F });
        EXPECT_EQ(log[i + 1].cdb, (Bytes { 0xD1, 'G', 'e', 't', 'L', 'e', 'd', 0x00, 0x00, 0x3B, 0x01, 0x00 }));
        EXPECT_EQ(log[i + 1].requested, 1u);
    }
}

// writeMemory checks its arguments before sending. A zero length, more than 252 bytes, or an
// address that is not a multiple of 4 each fail with their own line; 0x08000002 leaves a remainder
// of 2.
TEST(STM32BridgeDriverTest, WriteMemoryRefusesBadBlocks)
{
    Rig rig;
    Private stm32(rig.subGroup, rig.drive);
    ASSERT_TRUE(stm32.switchMode(Private::Mode::Update));
    LogCapture capture("stm32-write");
    const Bytes big = imageOf(253);
    EXPECT_FALSE(stm32.writeMemory(0x08000000, big.data(), 0));
    EXPECT_FALSE(stm32.writeMemory(0x08000000, big.data(), 253));
    EXPECT_FALSE(stm32.writeMemory(0x08000002, big.data(), 4));
    const std::string log = capture.text();
    EXPECT_NE(log.find("writeMemory: No data to write, doing nothing"), std::string::npos);
    EXPECT_NE(log.find("writeMemory: Write length limited at 252 bytes"), std::string::npos);
    EXPECT_NE(log.find("writeMemory: Write address must be 4 bytes aligned"), std::string::npos);
}

// The byte 0xE9 is taken as a Latin-1 character and stored in its UTF-8 form C3 A9. The JSON
// string therefore stays valid UTF-8, and dump, which throws on invalid UTF-8 by default, does not
// throw.
TEST(STM32BridgeDriverTest, VersionBytesAboveAsciiSerialiseAsLatin1)
{
    Rig rig;
    rig.stm32.micro->replaceNextAnswer({ 0x02, 0x00, 'v', 0xE9, 0x00 });
    const auto chip = rig.driver();
    EXPECT_EQ(chip->fillJSON()["Device"]["FirmwareVersion"], "v\xC3\xA9");
    EXPECT_NO_THROW((void)chip->fillJSON().dump());
}
