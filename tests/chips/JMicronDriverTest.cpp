// The JMicron bridge chip's driver over a drive plugged into the simulated machine: every command
// crosses the engine's pass-through, the device-access library and the kernel extension to the
// simulated bridge.

#include "JMicronChipEntryPoint.h"

#include "Clock.h"
#include "SCSICmdLock.h"
#include "support/LogCapture.h"
#include "support/PluggedJMicron.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using sim::JMicronBridge;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::JMicronChipEntryPoint;
using Bytes = std::vector<std::uint8_t>;

namespace {

const JMicronBridge::Version kNewVersion { 7, 2, 0x0B, 0x10 };

struct Rig {
    // Discovery runs in the constructor, so a rig always holds a drive. The model is shared with
    // plugged, and the test uses it to arm faults and read the command log.
    explicit Rig(JMicronBridge::Chip chip = {}, ChipSubGroupType subGroup = ChipSubGroupType::JMicronChip)
        : subGroup(subGroup)
        , model(std::make_shared<JMicronBridge>(chip))
        , plugged(model)
        , drive(plugged.discover())
    {
        if (!drive)
            throw std::runtime_error("discovery does not find the plugged drive");
    }

    // Each call builds a fresh driver over the same drive, with the rig's sub-group.
    std::unique_ptr<JMicronChipEntryPoint> driver() { return std::make_unique<JMicronChipEntryPoint>(subGroup, drive); }

    // The command blocks the bridge received, in order.
    std::vector<Bytes> blocks() const
    {
        std::vector<Bytes> found;
        for (const sim::ScsiCommand& command : model->commandLog())
            found.push_back(command.cdb);
        return found;
    }
    // True when any logged block begins with opcode. at() throws on an empty block instead of
    // reading past it.
    bool received(std::uint8_t opcode) const
    {
        for (const Bytes& cdb : blocks()) {
            if (cdb.at(0) == opcode)
                return true;
        }
        return false;
    }

    ChipSubGroupType subGroup;
    std::shared_ptr<JMicronBridge> model;
    PluggedJMicron plugged;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> drive;
};

nlohmann::json memoryUpdate(const Bytes& image)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(image.data());
    // The image must stay alive until the update that reads this address has returned.
    return { { "MemoryPtr", address.str() }, { "MemorySize", image.size() } };
}

// An image for a chip whose firmware buffer holds `size` bytes: the firmware, then for the chips with
// NVRAM 512 bytes that stand for it.
Bytes imageFor(std::size_t size, bool withNvram, const JMicronBridge::Version& version = kNewVersion)
{
    // makeFirmwareImage gives size bytes. Each byte is XORed with 0x5A, and the version is then
    // written unflipped at kImageVersionOffset. With NVRAM the image grows by 512 bytes of 0xEE,
    // so a 2500-byte buffer takes a 3012-byte image.
    Bytes image = JMicronBridge::makeFirmwareImage(size, version);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(image[i] ^ 0x5A);
    std::copy(version.begin(), version.end(), image.begin() + JMicronBridge::kImageVersionOffset);
    if (withNvram)
        image.insert(image.end(), 512, 0xEE);
    return image;
}

Bytes block(std::initializer_list<std::uint8_t> bytes)
{
    // Pads the listed bytes with zeros to the 12 bytes of a logged command block.
    Bytes cdb(bytes);
    cdb.resize(12, 0);
    return cdb;
}

} // namespace

TEST(JMicronDriver, VersionTextAndReport)
{
    struct Case {
        JMicronBridge::Version bytes;
        bool internalCode;
        bool badSignature;
        const char* version;
        const char* internal;
    };
    const Case cases[] = {
        { { 6, 1, 0, 0x4A }, false, false, "06.1.0.4A", "FALSE" },
        { { 0x12, 0x0A, 0x00, 0xFF }, true, false, "18.A.0.FF", "TRUE" },
        { { 0x12, 0x0A, 0x00, 0xFF }, true, true, "00.0.0.0", "FALSE" },
    };
    for (const Case& c : cases) {
        JMicronBridge::Chip chip;
        chip.version = c.bytes;
        chip.internalCode = c.internalCode;
        Rig rig(chip);
        rig.model->setBadSignature(c.badSignature);
        const auto driver = rig.driver();
        EXPECT_EQ(driver->getFirmwareVersion(), c.version);
        const nlohmann::json info = driver->fillJSON();
        EXPECT_EQ(info["Specific"],
            (nlohmann::json { { "JMicronInternalCode", c.internal }, { "JMicronFirmware", c.version } }));
        EXPECT_EQ(info["Device"]["FirmwareVersion"], c.version);
        EXPECT_EQ(info["Device"]["VID"], "0x2E7A");
        EXPECT_EQ(info["Device"]["PID"], "0x10CD");
        EXPECT_EQ(info["Device"]["USBBridgeSerial"], "JMS0001");
        EXPECT_EQ(driver->getChipGroupType(), Talvo::ChipGroupType::JMicronUSBtoNVMEbridge);
        EXPECT_EQ(driver->getChipSubGroupType(), ChipSubGroupType::JMicronChip);
        EXPECT_EQ(
            driver->getIOFeatures(), (std::vector<ChipIOFeatures> { ChipIOFeatures::Read, ChipIOFeatures::Write }));
        // The first block the bridge receives over the driver's life must be this one.
        EXPECT_EQ(rig.blocks().front(), block({ 0xE0, 0xF4, 0xE7 }));
    }
}

// F = 2500 on a chip with NVRAM: the image's firmware part goes in pieces of 1024, 1024 and 452 bytes,
// the chip's own NVRAM is written back, and both are read back to compare.
TEST(JMicronDriver, UpdateSendsTheGoldenBlocks)
{
    JMicronBridge::Chip chip;
    chip.firmwareSize = 2500;
    Rig rig(chip);
    std::array<std::uint8_t, 512> nvram {};
    for (std::size_t i = 0; i < nvram.size(); ++i)
        nvram[i] = static_cast<std::uint8_t>(i * 3);
    rig.model->setNvram(nvram);
    const auto driver = rig.driver();
    // Clearing the log after the driver is built keeps only the update's commands in it.
    rig.model->clearLog();

    const Bytes image = imageFor(2500, true);
    ASSERT_TRUE(driver->update(memoryUpdate(image)));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::NoError);

    // In the write and read blocks, the third to fifth bytes hold the offset and the seventh and
    // eighth the length. The offsets are 0, 0x400 and 0x800, and the lengths 0x400, 0x400 and
    // 0x1C4 (452), which together cover 2500 bytes. The size block goes out before the write and
    // again before the read-back; the NVRAM is read before the write and again at the end.
    const Bytes size = block({ 0x3C, 0x03, 0, 0, 0, 0, 0, 0, 0x04 });
    const Bytes readNvram = block({ 0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0xFA });
    const std::vector<Bytes> expected {
        size,
        readNvram,
        block({ 0x3B, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00 }),
        block({ 0x3B, 0x0E, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00 }),
        block({ 0x3B, 0x0E, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0xC4 }),
        block({ 0xDF, 0x81, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0xFB }),
        size,
        block({ 0x3C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00 }),
        block({ 0x3C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00 }),
        block({ 0x3C, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0xC4 }),
        readNvram,
    };
    EXPECT_EQ(rig.blocks(), expected);

    const auto log = rig.model->commandLog();
    // log[4] is the third firmware piece, image bytes 2048 to 2499, and log[5] is the NVRAM write.
    EXPECT_EQ(log[4].dataOut, Bytes(image.begin() + 2048, image.begin() + 2500));
    EXPECT_EQ(log[5].dataOut, Bytes(nvram.begin(), nvram.end())) << "the chip's own NVRAM goes back, not the image's";
    // The bridge's firmware ends up as the image's first 2500 bytes without the 0xEE tail, and its
    // NVRAM is unchanged.
    EXPECT_EQ(rig.model->firmware(), Bytes(image.begin(), image.begin() + 2500));
    EXPECT_EQ(rig.model->nvram(), nvram);
}

TEST(JMicronDriver, ChipWithoutNvramTakesTheFirmwareAlone)
{
    JMicronBridge::Chip chip;
    chip.nvram = false;
    chip.firmwareSize = 4096;
    Rig rig(chip, ChipSubGroupType::JMicronChipWithoutNVRAM);
    const auto driver = rig.driver();
    EXPECT_EQ(driver->getChipSubGroupType(), ChipSubGroupType::JMicronChipWithoutNVRAM);

    // An image with an NVRAM part does not fit this chip.
    EXPECT_FALSE(driver->update(memoryUpdate(imageFor(4096, true))));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::FirmwareInvalidOrEmpty);

    // Without NVRAM the image must be exactly the buffer size, and no block beginning with 0xDF is
    // sent.
    const Bytes image = imageFor(4096, false);
    ASSERT_TRUE(driver->update(memoryUpdate(image)));
    EXPECT_FALSE(rig.received(0xDF));
    EXPECT_EQ(rig.model->firmware(), image);
}

// What the read-back compares: bytes 1024 to F - 1 always, the first 1020 only on chips with NVRAM.
TEST(JMicronDriver, ReadBackComparesItsRanges)
{
    struct Case {
        ChipSubGroupType subGroup;
        std::size_t begin;
        std::size_t end;
        bool passes;
    };
    // With NVRAM, changing bytes 1020 to 1023 still passes while byte 1019 or 1024 fails, so bytes
    // 0 to 1019 and 1024 onward are compared. Without NVRAM the whole first 1024 bytes may differ,
    // but byte 1024 and the last byte, 2499, are checked.
    const Case cases[] = {
        { ChipSubGroupType::JMicronChip, 1020, 1024, true },
        { ChipSubGroupType::JMicronChipWithoutNVRAM, 0, 1024, true },
        { ChipSubGroupType::JMicronChip, 1019, 1020, false },
        { ChipSubGroupType::JMicronChip, 1024, 1025, false },
        { ChipSubGroupType::JMicronChipWithoutNVRAM, 1024, 1025, false },
        { ChipSubGroupType::JMicronChipWithoutNVRAM, 2499, 2500, false },
    };
    for (const Case& c : cases) {
        const bool withNvram = c.subGroup == ChipSubGroupType::JMicronChip;
        JMicronBridge::Chip chip;
        chip.nvram = withNvram;
        chip.firmwareSize = 2500;
        Rig rig(chip, c.subGroup);
        // Changes the read-back bytes from begin up to but not including end; the passing case
        // 1020 to 1024 shows byte 1024 is left alone.
        rig.model->alterReadBack(c.begin, c.end);
        const auto driver = rig.driver();
        LogCapture log("jmicron-readback");
        EXPECT_EQ(driver->update(memoryUpdate(imageFor(2500, withNvram))), c.passes) << c.begin << " to " << c.end;
        EXPECT_EQ(driver->updatingErrorCode(),
            c.passes ? ChipUpdateErrorType::NoError : ChipUpdateErrorType::FirmwareCheckCopyFailed);
        EXPECT_EQ(log.text().find("update - firmware written not equal") != std::string::npos, !c.passes);
    }
}

// Sizes the driver refuses before anything is written: an image that does not match the buffer, and a
// buffer too small for the read-back check (which starts at byte 1024).
TEST(JMicronDriver, RefusedSizesWriteNothing)
{
    struct Case {
        ChipSubGroupType subGroup;
        std::size_t firmwareSize;
        std::size_t imageSize;
    };
    // With NVRAM the image must be F + 512 bytes: 2500 lacks the part, and 3013 is one byte over
    // 3012. A 1000-byte buffer is refused whatever the image, and so is an empty buffer with an
    // empty image.
    const Case cases[] = {
        { ChipSubGroupType::JMicronChip, 2500, 2500 }, // the NVRAM part is missing
        { ChipSubGroupType::JMicronChip, 2500, 3013 },
        { ChipSubGroupType::JMicronChipWithoutNVRAM, 1000, 1000 },
        { ChipSubGroupType::JMicronChip, 1000, 1512 },
        { ChipSubGroupType::JMicronChipWithoutNVRAM, 0, 0 },
    };
    for (const Case& c : cases) {
        JMicronBridge::Chip chip;
        chip.firmwareSize = c.firmwareSize;
        Rig rig(chip, c.subGroup);
        const auto driver = rig.driver();
        const Bytes before = rig.model->firmware();
        rig.model->clearLog();
        // Every case writes the temp file, but only the empty case names it.
        Bytes image(c.imageSize, 0x11);
        // An empty image cannot be named in memory; an empty file stands for it.
        const std::string path = std::string(::testing::TempDir()) + "/jmicron-empty.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        LogCapture log("jmicron-size");
        EXPECT_FALSE(driver->update(c.imageSize == 0 ? nlohmann::json { { "Bin", path } } : memoryUpdate(image)));
        EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::FirmwareInvalidOrEmpty) << c.imageSize;
        EXPECT_NE(log.text().find("*** Error - AbstractJMicronChipEntryPointPrivate::update - invalid fw binary"),
            std::string::npos);
        // Only the size block reaches the bridge, so the refusal comes before any write.
        EXPECT_EQ(rig.blocks(), (std::vector<Bytes> { block({ 0x3C, 0x03, 0, 0, 0, 0, 0, 0, 0x04 }) }));
        EXPECT_EQ(rig.model->firmware(), before);
    }
}

// The chip reports a smaller buffer once written: the read-back is shorter than what was written.
TEST(JMicronDriver, ShorterReadBackIsAMismatch)
{
    JMicronBridge::Chip chip;
    chip.firmwareSize = 2500;
    Rig rig(chip);
    // From the write on, the bridge reports 2000 bytes, so the read-back is 500 bytes shorter than
    // what was written.
    rig.model->reportSizeAfterWrite(2000);
    const auto driver = rig.driver();
    LogCapture log("jmicron-short");
    EXPECT_FALSE(driver->update(memoryUpdate(imageFor(2500, true))));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::FirmwareCheckCopyFailed);
    EXPECT_NE(log.text().find("update - firmware written not equal"), std::string::npos);
}

// A command the bridge refuses, and the step that reports it.
TEST(JMicronDriver, FailedCommandsGiveTheirCodes)
{
    struct Case {
        JMicronBridge::Failure failure;
        ChipUpdateErrorType code;
        const char* line;
    };
    // Each failure begins with the first two bytes of the blocks it hits. Failures on write blocks
    // give WriteFirmwareFailed and failures on read-back blocks give FirmwareCheckCopyFailed. With
    // a 3000-byte buffer each image has 3512 bytes.
    const Case cases[] = {
        { { 0x3B, 0x0E, 1, 1 }, ChipUpdateErrorType::WriteFirmwareFailed, "update - invalid write FW" },
        { { 0xDF, 0x81 }, ChipUpdateErrorType::WriteFirmwareFailed, "update - invalid write NVRam" },
        // The NVRAM cannot be read before the write: the empty list does not fit the write.
        { { 0xDF, 0x10 }, ChipUpdateErrorType::WriteFirmwareFailed, " Invalid NVRam size." },
        { { 0x3C, 0x01, 2, 1 }, ChipUpdateErrorType::FirmwareCheckCopyFailed, "update - firmware written not equal" },
        { { 0xDF, 0x10, 1, 1 }, ChipUpdateErrorType::FirmwareCheckCopyFailed, "update - nvram written not equal" },
        // The size read at the start fails: no image fits a buffer of 0 bytes.
        { { 0x3C, 0x03 }, ChipUpdateErrorType::FirmwareInvalidOrEmpty, "update - invalid fw binary" },
    };
    for (const Case& c : cases) {
        JMicronBridge::Chip chip;
        chip.firmwareSize = 3000;
        Rig rig(chip);
        const auto driver = rig.driver();
        rig.model->fail(c.failure);
        LogCapture log("jmicron-fail");
        EXPECT_FALSE(driver->update(memoryUpdate(imageFor(3000, true))));
        EXPECT_EQ(driver->updatingErrorCode(), c.code) << c.line;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.line;
    }
}

TEST(JMicronDriver, UpdateDescriptionsThatAreRefused)
{
    Rig rig;
    const auto driver = rig.driver();
    struct Case {
        nlohmann::json json;
        const char* line;
    };
    // Null, [] and {} are refused as empty, a non-empty array or a string as no object, and an
    // object without an image key as keyless. Each refusal logs under the JMicron private class
    // name.
    const Case cases[] = {
        { nullptr, "update - json is empty" },
        { nlohmann::json::array(), "update - json is empty" },
        { nlohmann::json::object(), "update - json is empty" },
        { nlohmann::json::array({ 1 }), "update - json is not an object" },
        { "text", "update - json is not an object" },
        { { { "Other", 1 } }, "update - json doesn't contain bin or memory bin key" },
    };
    for (const Case& c : cases) {
        LogCapture log("jmicron-json");
        EXPECT_FALSE(driver->update(c.json));
        EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::JsonInvalidOrEmpty);
        EXPECT_NE(log.text().find(std::string("*** Error - AbstractJMicronChipEntryPointPrivate::") + c.line),
            std::string::npos)
            << c.line;
    }
}

TEST(JMicronDriver, WithoutADrive)
{
    LogCapture log("jmicron-nodrive");
    // A null drive leaves the driver with no write feature, zero identifiers, the fallback version
    // and an empty serial. update is refused as read-only before the image path is looked at, and
    // each getter logs its own access error line.
    JMicronChipEntryPoint driver(ChipSubGroupType::JMicronChip, nullptr);
    EXPECT_FALSE(driver.validateEntryPoint());
    EXPECT_EQ(driver.getFirmwareVersion(), "00.0.0.0");
    EXPECT_EQ(driver.getIOFeatures(), std::vector<ChipIOFeatures> { ChipIOFeatures::None });
    EXPECT_EQ(driver.getChipVID(), 0);
    EXPECT_EQ(driver.getChipPID(), 0);
    EXPECT_FALSE(driver.update({ { "Bin", "/nonexistent" } }));
    EXPECT_EQ(driver.updatingErrorCode(), ChipUpdateErrorType::ChipInReadOnlyMode);
    EXPECT_EQ(driver.fillJSON()["Device"]["USBBridgeSerial"], "");
    const std::string text = log.text();
    for (const char* line : { "claimChipInfo - connectedDrive access error", "getChipVID - connectedDrive access error",
             "getChipPID - connectedDrive access error", "update - chip hasn't write feature" })
        EXPECT_NE(
            text.find(std::string("*** Error - AbstractJMicronChipEntryPointPrivate::") + line), std::string::npos)
            << line;
}

// Another process holds the drive's session lock: each command gives up after its second.
TEST(JMicronDriver, SessionLockHeldElsewhere)
{
    // The factor stays in force until the end of the test, so both drivers run under it.
    const Talvo::ScopedClockFactor fast(200);
    Rig rig;
    // While this lock is held, no command reaches the bridge and the version falls back. The
    // update fails at its first size read, which the driver reports as FirmwareInvalidOrEmpty.
    auto held = Talvo::SCSICmdLock::getSessionLock(rig.drive, std::chrono::milliseconds(100));
    ASSERT_TRUE(held);
    LogCapture log("jmicron-lock");
    const auto driver = rig.driver();
    EXPECT_EQ(driver->getFirmwareVersion(), "00.0.0.0");
    EXPECT_FALSE(driver->update(memoryUpdate(imageFor(64 * 1024, true))));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::FirmwareInvalidOrEmpty);
    EXPECT_NE(log.text().find(" Invalid get session lock for transmit command."), std::string::npos);
    EXPECT_TRUE(rig.model->commandLog().empty());

    // Once the lock is released, a new driver reads the default chip's version.
    held.reset();
    EXPECT_EQ(rig.driver()->getFirmwareVersion(), "06.1.0.4A");
}
