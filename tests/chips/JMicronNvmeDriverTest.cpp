// The driver of the NVMe SSD behind a JMicron bridge over a drive plugged into the simulated machine:
// every NVMe command crosses the bridge's tunnel, the engine's pass-through, the device-access library
// and the kernel extension to the simulated SSD.

#include "JMicronToNVMEChipBridgeEntryPoint.h"

#include "Clock.h"
#include "SCSICmdLock.h"
#include "support/LogCapture.h"
#include "support/PluggedJMicron.h"

#include "FirmwareFiller.h"
#include "nvme/NvmeFirmwareImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

using sim::JMicronBridge;
using sim::NvmeTunnelBridge;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::JMicronPassthrough;
using Talvo::JMicronToNVMEChipBridgeEntryPoint;
using Bytes = std::vector<std::uint8_t>;
using Private = Talvo::JMicronToNVMEChipBridgeEntryPointPrivate;

namespace {

// Opcodes as the simulated SSD logs them and as they sit in byte 8 of the tunnel's command block:
// Identify, Get Log Page, Firmware Commit and Firmware Image Download.
constexpr std::uint8_t kIdentify = 0x06;
constexpr std::uint8_t kGetLogPage = 0x02;
constexpr std::uint8_t kCommit = 0x10;
constexpr std::uint8_t kDownload = 0x11;

// Wires a simulated SSD behind a simulated bridge, plugs it in and discovers it, so each test
// starts from a drive handle the driver can open. The members are initialised in declaration
// order, so `ssd` exists before `model` takes it, and `model` exists before `plugged`. A
// constructor that finds no drive throws instead of leaving `drive` null.
struct Rig {
    explicit Rig(NvmeTunnelBridge::Identity identity = {}, JMicronBridge::Version bridgeVersion = { 54, 2, 1, 2 })
        : ssd(std::make_shared<NvmeTunnelBridge>(identity))
        , model(std::make_shared<JMicronBridge>(chipWith(bridgeVersion), ssd))
        , plugged(model)
        , drive(plugged.discover())
    {
        if (!drive)
            throw std::runtime_error("discovery does not find the plugged drive");
    }

    static JMicronBridge::Chip chipWith(JMicronBridge::Version version)
    {
        JMicronBridge::Chip chip;
        chip.version = version;
        return chip;
    }

    // Each call builds a new driver on the same drive, and construction already sends the
    // bridge-version query, Identify and the firmware-slot log.
    std::unique_ptr<JMicronToNVMEChipBridgeEntryPoint> driver()
    {
        return std::make_unique<JMicronToNVMEChipBridgeEntryPoint>(ChipSubGroupType::JMCXKSSD, drive);
    }

    // Only the opcodes, in the order the SSD received them, so tests can check retries and command
    // sequences without the payloads.
    std::vector<std::uint8_t> opcodes() const
    {
        std::vector<std::uint8_t> found;
        for (const auto& command : ssd->commandLog())
            found.push_back(command.opcode);
        return found;
    }

    // The tunnel exchanges the disk received, as (block, data sent).
    std::vector<sim::ScsiDisk::LogEntry> tunnel() const
    {
        std::vector<sim::ScsiDisk::LogEntry> found;
        // Only exchanges whose first CDB byte is 0xA1 belong to the tunnel; anything else the disk
        // saw is dropped. `plugged` is mutable because this const method still needs
        // `plugged.drive()`.
        for (const auto& entry : plugged.drive().disk()->commandLog()) {
            if (entry.command.cdb.at(0) == 0xA1)
                found.push_back(entry);
        }
        return found;
    }

    std::shared_ptr<NvmeTunnelBridge> ssd;
    std::shared_ptr<JMicronBridge> model;
    // Mutable so that `tunnel()` can stay const.
    mutable PluggedJMicron plugged;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> drive;
};

// Passes the image by its address, written as hex text, and its size, so the driver reads the
// caller's buffer in place. The vector must outlive the `update` call, and the data pointer of an
// empty vector gives no usable address.
nlohmann::json memoryUpdate(const Bytes& image)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(image.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", image.size() } };
}

Bytes firmwareImage(std::size_t size)
{
    // Every image made here carries the revision KWPDC002, which TheSsdCommitsOnlyAWholeImage
    // checks in slot 2 after a good commit.
    return sim::makeNvmeImage(size, "KWPDC002");
}

Bytes block(std::initializer_list<std::uint8_t> bytes)
{
    Bytes cdb(bytes);
    // Tunnel CDBs are compared as 12 bytes, so only the leading bytes are given and the rest are
    // zero. In the tests, bytes 4 and 5 hold the transfer length, high byte first: 0x02,0x00 is
    // 512 and 0x10,0x00 is 4096.
    cdb.resize(12, 0);
    return cdb;
}

// The 512-byte command block of the tunnel.
Bytes nvmeBlock(std::uint8_t opcode, std::uint32_t dword10, std::uint32_t dword11)
{
    // The block starts with the "NVME" signature, has the opcode at byte 8, and holds dword 10 and
    // dword 11 little-endian at bytes 48 and 52. Everything else stays zero, so only those fields
    // can differ between the driver's block and the expected one.
    Bytes b(512, 0);
    std::memcpy(b.data(), "NVME", 4);
    b[8] = opcode;
    for (int i = 0; i < 4; ++i) {
        b[48 + i] = static_cast<std::uint8_t>(dword10 >> (8 * i));
        b[52 + i] = static_cast<std::uint8_t>(dword11 >> (8 * i));
    }
    return b;
}

bool contains(const std::string& text, const std::string& line)
{
    return text.find(line) != std::string::npos;
}

} // namespace

// Building the driver: the bridge version, then Identify and the firmware-slot log through the tunnel.
TEST(JMicronNvmeDriver, ConstructionSendsTheGoldenBlocks)
{
    NvmeTunnelBridge::Identity identity;
    identity.serial = "S3EVNX0K123456";
    identity.model = "Mirrane Pro SSD";
    identity.slotCount = 2;
    identity.firstSlotReadOnly = true;
    Rig rig(identity);
    const auto driver = rig.driver();

    const auto tunnel = rig.tunnel();
    // Six exchanges, three per command: the 512-byte command block goes out under step byte 0x80.
    // The data comes back under 0x82: 0x1000 is 4096 bytes for Identify, and 0x0200 is 512 bytes
    // for the log. The result is read under 0x8F.
    ASSERT_EQ(tunnel.size(), 6u);
    const Bytes send = block({ 0xA1, 0x80, 0x00, 0x00, 0x02, 0x00 });
    const Bytes result = block({ 0xA1, 0x8F, 0x00, 0x00, 0x02, 0x00 });
    EXPECT_EQ(tunnel[0].command.cdb, send);
    EXPECT_EQ(tunnel[0].command.dataOut, nvmeBlock(kIdentify, 1, 0x1000));
    EXPECT_EQ(tunnel[1].command.cdb, block({ 0xA1, 0x82, 0x00, 0x00, 0x10, 0x00 }));
    EXPECT_EQ(tunnel[2].command.cdb, result);
    // dword 10 0x7F0003 asks for log page 3 with 0x7F+1 = 128 dwords, which is 512 bytes. That
    // matches the 0x02,0x00 length of the data exchange that follows.
    EXPECT_EQ(tunnel[3].command.dataOut, nvmeBlock(kGetLogPage, 0x7F0003, 0));
    EXPECT_EQ(tunnel[4].command.cdb, block({ 0xA1, 0x82, 0x00, 0x00, 0x02, 0x00 }));
    EXPECT_EQ(tunnel[5].command.cdb, result);

    // The slot's revision KWPDC001 is shown as four characters, a dot, two characters, a dot and
    // the rest, as RevisionFormat traces.
    EXPECT_EQ(driver->getFirmwareVersion(), "KWPD.C0.01");
    EXPECT_EQ(driver->getChipGroupType(), Talvo::ChipGroupType::PhisonSSD);
    EXPECT_EQ(driver->getChipSubGroupType(), ChipSubGroupType::JMCXKSSD);
    // Slot0RO reflects `firstSlotReadOnly`. Slot2 exists because slotCount is 2, and it is an
    // empty string because only slot 1 holds a revision.
    const nlohmann::json expected {
        { "JM_to_NVME_Model", "Mirrane Pro SSD" },
        { "JM_to_NVME_Firmware", "KWPD.C0.01" },
        { "JM_to_NVME_SlotCount", 2 },
        { "JM_to_NVME_Serial", "S3EVNX0K123456" },
        { "JM_to_NVME_ActiveSlot", 1 },
        { "JM_to_NVME_Slot0RO", 1 },
        { "JM_to_NVME_Slot1", "KWPD.C0.01" },
        { "JM_to_NVME_Slot2", "" },
    };
    EXPECT_EQ(driver->fillJSON()["Specific"], expected);
}

TEST(JMicronNvmeDriver, SlotKeysFollowTheSlotCount)
{
    for (int count : { 0, 2, 7 }) {
        NvmeTunnelBridge::Identity identity;
        identity.slotCount = count;
        Rig rig(identity);
        const nlohmann::json specific = rig.driver()->fillSpecificJSON();
        // Six keys are always present (model, firmware, slot count, serial, active slot, Slot0RO),
        // plus one SlotN key for each slot from 1 to the count. With a count of 0 no slot key
        // appears, and slots past the count never do.
        EXPECT_EQ(specific.size(), 6u + static_cast<std::size_t>(count));
        for (int slot = 1; slot <= 7; ++slot)
            EXPECT_EQ(specific.contains("JM_to_NVME_Slot" + std::to_string(slot)), slot <= count) << count;
    }
}

TEST(JMicronNvmeDriver, RevisionFormat)
{
    // The field is eight bytes padded with zeros. Six or more characters are split 4/2/rest, so
    // "ABCDEF" keeps a trailing dot for the empty rest. Fewer than six characters come back
    // unchanged, including the empty field.
    const std::pair<const char*, const char*> cases[] = {
        { "KWPDC001", "KWPD.C0.01" },
        { "ABCDEFG", "ABCD.EF.G" },
        { "ABCDEF", "ABCD.EF." },
        { "ABCDE", "ABCDE" },
        { "A", "A" },
        { "", "" },
    };
    for (const auto& c : cases) {
        std::uint8_t field[8] = {};
        std::memcpy(field, c.first, std::strlen(c.first));
        EXPECT_EQ(Private::formatRevision(field), c.second) << c.first;
    }
}

// A short revision from the SSD itself, and texts with bytes of 0x80 and above: the driver is built
// and its report serialises.
TEST(JMicronNvmeDriver, OddIdentityTextsStillGiveADriver)
{
    NvmeTunnelBridge::Identity identity;
    identity.firmware = "KWP";
    // With a zero pad the three-character revision stays short, so the driver keeps it as is
    // rather than splitting it.
    identity.revisionPad = '\0';
    identity.model = "Mirrane \xC9lan SSD";
    identity.serial = "SN\xFF";
    Rig rig(identity);
    const auto driver = rig.driver();
    EXPECT_EQ(driver->getFirmwareVersion(), "KWP");
    const nlohmann::json info = driver->fillJSON();
    EXPECT_NO_THROW(info.dump());
    // Bytes of 0x80 and above are taken as the code point of the same value and written as UTF-8:
    // 0xC9 becomes C3 89 and 0xFF becomes C3 BF. That is why `dump()` does not throw.
    EXPECT_EQ(info["Specific"]["JM_to_NVME_Model"], "Mirrane \xC3\x89lan SSD");
    EXPECT_EQ(info["Specific"]["JM_to_NVME_Serial"], "SN\xC3\xBF");
    EXPECT_EQ(info["Specific"]["JM_to_NVME_Slot1"], "KWP");
}

// Bridges up to version 54211 carry no NVMe command: the driver reports the default revision.
TEST(JMicronNvmeDriver, BridgeVersionGate)
{
    {
        Rig rig({}, { 54, 2, 1, 1 });
        LogCapture log("nvme-gate");
        const auto driver = rig.driver();
        EXPECT_EQ(driver->getFirmwareVersion(), "KWPD.C0.01");
        EXPECT_EQ(driver->fillSpecificJSON()["JM_to_NVME_Model"], "");
        EXPECT_TRUE(rig.ssd->commandLog().empty());
        const std::string text = log.text();
        EXPECT_TRUE(contains(text, "claimFirmwareInfo: JMicron FW version = 54211"));
        EXPECT_TRUE(contains(text, " ---------- claimFirmwareInfo get identity return default version number"));
        // Read and Write are reported even though the identity was never read, so the gate does
        // not take the drive's I/O away.
        EXPECT_EQ(
            driver->getIOFeatures(), (std::vector<ChipIOFeatures> { ChipIOFeatures::Read, ChipIOFeatures::Write }));
    }
    Rig rig({}, { 54, 2, 1, 2 });
    rig.driver();
    EXPECT_EQ(rig.opcodes(), (Bytes { kIdentify, kGetLogPage }));
}

TEST(JMicronNvmeDriver, IdentifyIsTriedThreeTimes)
{
    // The clock factor lets the waits between Identify attempts pass quickly, while the test still
    // measures them on Talvo::Clock.
    const Talvo::ScopedClockFactor fast(1000);
    {
        Rig rig;
        // The last field of the fault is how many times it applies. Two failures leave the third
        // attempt to succeed, and the log page then follows as usual.
        rig.ssd->injectFault(
            { NvmeTunnelBridge::FaultKind::CommandStatus, kIdentify, 0, NvmeTunnelBridge::kInvalidField, 0, 0, 2 });
        LogCapture log("nvme-identify");
        const auto start = Talvo::Clock::steadyNow();
        const auto driver = rig.driver();
        const auto waited = Talvo::Clock::steadyNow() - start;
        // The two failed attempts together wait at least five seconds on Talvo::Clock before the
        // third one.
        EXPECT_GE(waited, std::chrono::seconds(5));
        EXPECT_EQ(driver->getFirmwareVersion(), "KWPD.C0.01");
        const std::string text = log.text();
        EXPECT_TRUE(contains(text, "get identity first pass fail"));
        EXPECT_TRUE(contains(text, "get identity second pass fail"));
        EXPECT_FALSE(contains(text, "get identity third pass fail"));
        EXPECT_EQ(rig.opcodes(), (Bytes { kIdentify, kIdentify, kIdentify, kGetLogPage }));
    }
    {
        Rig rig;
        rig.ssd->injectFault(
            { NvmeTunnelBridge::FaultKind::CommandStatus, kIdentify, 0, NvmeTunnelBridge::kInvalidField, 0, 0, 3 });
        LogCapture log("nvme-identify");
        const auto driver = rig.driver();
        EXPECT_EQ(driver->getFirmwareVersion(), "");
        EXPECT_TRUE(contains(log.text(), "get identity third pass fail"));
        EXPECT_EQ(rig.opcodes(), (Bytes { kIdentify, kIdentify, kIdentify }));
        EXPECT_EQ(driver->fillSpecificJSON()["JM_to_NVME_SlotCount"], 0);
    }
    // A slot log that cannot be read drops the identity too.
    Rig rig;
    // Only a failed log read is injected here, yet the firmware version and serial both come back
    // empty. An Identify that succeeded does not survive a slot log that failed.
    rig.ssd->injectFault({ NvmeTunnelBridge::FaultKind::WrongHeader, kGetLogPage });
    LogCapture log("nvme-log");
    const auto driver = rig.driver();
    EXPECT_EQ(driver->getFirmwareVersion(), "");
    EXPECT_EQ(driver->fillSpecificJSON()["JM_to_NVME_Serial"], "");
    const std::string text = log.text();
    EXPECT_TRUE(contains(text, "Status: Wrong header"));
    EXPECT_TRUE(contains(text, "JMPT Scsi get fw log failed"));
}

// 100,000 bytes: three pieces of 32 KiB and one of 1,696 bytes, then the commit to slot 2.
TEST(JMicronNvmeDriver, UpdateDownloadsInPiecesAndCommits)
{
    Rig rig;
    const auto driver = rig.driver();
    // Clearing both logs leaves only the update's own commands and tunnel exchanges to count, not
    // those of construction.
    rig.ssd->clearLog();
    rig.plugged.drive().disk()->clearLog();
    const Bytes image = firmwareImage(100000);
    ASSERT_TRUE(driver->update(memoryUpdate(image)));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::NoError);

    const auto commands = rig.ssd->commandLog();
    ASSERT_EQ(commands.size(), 5u);
    // Each dword 10 is the piece length in dwords minus one: 32768/4-1 = 8191, and the last piece
    // of 100000-3*32768 = 1696 bytes gives 1696/4-1 = 423. dword 11 is the offset in dwords,
    // i*32768/4 = i*8192.
    const std::uint32_t dwords10[] = { 8191, 8191, 8191, 423 };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(commands[i].opcode, kDownload);
        EXPECT_EQ(commands[i].dword10, dwords10[i]);
        EXPECT_EQ(commands[i].dword11, i * 8192);
        EXPECT_EQ(commands[i].dataOut.size(), i < 3 ? 32768u : 1696u);
    }
    EXPECT_EQ(commands[4].opcode, kCommit);
    // 10 is 1<<3 | 2: commit action 1 in bits 3 to 5 and slot 2 in bits 0 to 2.
    EXPECT_EQ(commands[4].dword10, 10u) << "active slot 1 of 3: slot 2, commit action 1";

    const auto tunnel = rig.tunnel();
    // Four downloads and one commit, with three exchanges each, make 15. Index 10 is the data step
    // of the fourth piece, whose 0x06,0xA0 length is 1696 bytes. Index 12 is the commit's command
    // block, and the commit reads its 512-byte result under 0x82 where a download sends its data
    // under 0x83.
    ASSERT_EQ(tunnel.size(), 15u);
    EXPECT_EQ(tunnel[0].command.dataOut, nvmeBlock(kDownload, 8191, 0));
    EXPECT_EQ(tunnel[1].command.cdb, block({ 0xA1, 0x83, 0x00, 0x00, 0x80, 0x00 }));
    EXPECT_EQ(tunnel[10].command.cdb, block({ 0xA1, 0x83, 0x00, 0x00, 0x06, 0xA0 }));
    EXPECT_EQ(tunnel[12].command.dataOut, nvmeBlock(kCommit, 10, 0));
    EXPECT_EQ(tunnel[13].command.cdb, block({ 0xA1, 0x82, 0x00, 0x00, 0x02, 0x00 }));

    EXPECT_EQ(rig.ssd->slotImage(2), image);
    EXPECT_EQ(rig.ssd->nextResetSlot(), 2);
    EXPECT_EQ(driver->getFirmwareVersion(), "KWPD.C0.01") << "the version of the moment the driver was built";
}

TEST(JMicronNvmeDriver, CommitSlotFollowsTheActiveSlot)
{
    struct Case {
        int active;
        int count;
        std::uint32_t dword10;
    };
    // The target is the slot after the active one, and it wraps back to slot 2 past the last slot:
    // active 2 of 3 gives 8|3 = 11, and active 3 of 3 gives 8|2 = 10. With a single slot the
    // commit still goes to slot 2.
    const Case cases[] = { { 1, 3, 10 }, { 2, 3, 11 }, { 3, 3, 10 }, { 1, 1, 10 } };
    for (const Case& c : cases) {
        NvmeTunnelBridge::Identity identity;
        identity.activeSlot = c.active;
        identity.slotCount = c.count;
        Rig rig(identity);
        const auto driver = rig.driver();
        driver->update(memoryUpdate(firmwareImage(4096)));
        const auto commands = rig.ssd->commandLog();
        ASSERT_EQ(commands.back().opcode, kCommit);
        EXPECT_EQ(commands.back().dword10, c.dword10) << c.active << " of " << c.count;
    }
}

// The commit's outcome counts: a refusal is code 7, a commit that needs a reset to take effect is not.
TEST(JMicronNvmeDriver, CommitStatuses)
{
    struct Case {
        std::uint16_t status;
        bool passes;
    };
    const Case cases[] = {
        { 0x0216, true }, // committed, conventional reset needed
        { 0x0220, true }, // NVM subsystem reset needed
        { 0x0222, true }, // controller reset needed
        { 0x020C, false }, // invalid firmware slot
        { 0x020E, false }, // invalid firmware image
        { 0x0016, false }, // code 0Bh of the generic type
    };
    for (const Case& c : cases) {
        Rig rig;
        const auto driver = rig.driver();
        // The fault is injected after construction, so only the update's commit completes with the
        // chosen status. A status is a refusal or a pass by its value, not by whether it is
        // non-zero.
        rig.ssd->injectFault({ NvmeTunnelBridge::FaultKind::CommandStatus, kCommit, 0, c.status });
        LogCapture log("nvme-commit");
        EXPECT_EQ(driver->update(memoryUpdate(firmwareImage(4096))), c.passes) << c.status;
        EXPECT_EQ(driver->updatingErrorCode(),
            c.passes ? ChipUpdateErrorType::NoError : ChipUpdateErrorType::WriteFirmwareFailed);
        // Every status, passing or failing, is logged in decimal; 0x0216 appears as 534.
        EXPECT_TRUE(contains(log.text(), "Status: error " + std::to_string(c.status)));
    }

    // The SSD's own answers: slot 1 is read-only, the reset-needed status of a good commit.
    {
        NvmeTunnelBridge::Identity identity;
        identity.firstSlotReadOnly = true;
        identity.slotCount = 1;
        Rig readOnly(identity);
        // With one slot the commit goes to slot 2 (see CommitSlotFollowsTheActiveSlot), and here
        // the SSD itself refuses that commit.
        EXPECT_FALSE(readOnly.driver()->update(memoryUpdate(firmwareImage(4096))));
    }
    NvmeTunnelBridge::Identity identity;
    // A good commit whose activation waits for a conventional reset still passes, and slot 2 is
    // queued for the next reset.
    identity.deferredActivationStatus = NvmeTunnelBridge::kNeedsConventionalReset;
    Rig deferred(identity);
    EXPECT_TRUE(deferred.driver()->update(memoryUpdate(firmwareImage(4096))));
    EXPECT_EQ(deferred.ssd->nextResetSlot(), 2);
}

TEST(JMicronNvmeDriver, TunnelFaultsEndTheUpdate)
{
    struct Case {
        NvmeTunnelBridge::Fault fault;
        const char* line;
    };
    // Each case ends a 40000-byte update at a different point. The first lets one download through
    // and fails the second at byte 32768, which leaves 40000-32768 = 7232 bytes. The step cases
    // fail one exchange by its step byte: 0x80 is the command block, 0x83 the data sent, 0x8F the
    // result read, and 0x82 the commit's data read.
    const Case cases[] = {
        { { NvmeTunnelBridge::FaultKind::CommandStatus, kDownload, 0, NvmeTunnelBridge::kInvalidField, 0, 1 },
            "Error at index 32768, blockSize=7232" },
        { { NvmeTunnelBridge::FaultKind::StepFails, kDownload, 0x80 }, "1-- Send Command (out) error" },
        { { NvmeTunnelBridge::FaultKind::StepFails, kDownload, 0x83 }, "Step2 : Send failed" },
        { { NvmeTunnelBridge::FaultKind::StepFails, kDownload, 0x8F }, "Step3 : Recv failed" },
        { { NvmeTunnelBridge::FaultKind::StepFails, kCommit, 0x82 }, "Step2 : Recv failed" },
        { { NvmeTunnelBridge::FaultKind::WrongHeader, kCommit }, "Status: Wrong header" },
    };
    for (const Case& c : cases) {
        Rig rig;
        const auto driver = rig.driver();
        rig.ssd->injectFault(c.fault);
        LogCapture log("nvme-tunnel");
        EXPECT_FALSE(driver->update(memoryUpdate(firmwareImage(40000))));
        EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed) << c.line;
        const std::string text = log.text();
        EXPECT_TRUE(contains(text, c.line)) << c.line << "\n" << text;
    }
}

// Images the driver refuses before sending anything: shorter than a dword, or not whole dwords.
TEST(JMicronNvmeDriver, ImagesOfPartialDwordsAreRefused)
{
    // None of these sizes is a whole number of dwords. 0 is also empty, and 32770 fails on its
    // last two bytes rather than on the first piece. The image goes through a "Bin" file path
    // instead of memory, and is refused before any command reaches the SSD.
    for (std::size_t size : { 0u, 3u, 1001u, 32770u }) {
        Rig rig;
        const auto driver = rig.driver();
        rig.ssd->clearLog();
        const Bytes image = sim::distinctFiller(size);
        const std::string path = std::string(::testing::TempDir()) + "/nvme-image.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        EXPECT_FALSE(driver->update({ { "Bin", path } })) << size;
        EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::FirmwareInvalidOrEmpty) << size;
        EXPECT_TRUE(rig.ssd->commandLog().empty()) << size;
    }
}

TEST(JMicronNvmeDriver, RefusedUpdateDescriptions)
{
    Rig rig;
    const auto driver = rig.driver();
    // A null value, an array, an empty object and an object without a known key are all refused
    // with the JSON error, not the firmware error.
    for (const nlohmann::json& json :
        { nlohmann::json(), nlohmann::json::array({ 1 }), nlohmann::json::object(), nlohmann::json { { "x", 1 } } }) {
        EXPECT_FALSE(driver->update(json));
        EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::JsonInvalidOrEmpty);
    }
    // Without a drive (or with a handle that is no drive) nothing can be written.
    JMicronToNVMEChipBridgeEntryPoint none(ChipSubGroupType::JMCXKSSD, nullptr);
    EXPECT_EQ(none.getFirmwareVersion(), "");
    EXPECT_EQ(none.getIOFeatures(), std::vector<ChipIOFeatures> { ChipIOFeatures::None });
    EXPECT_EQ(none.getChipVID(), 0);
    EXPECT_FALSE(none.update(memoryUpdate(firmwareImage(4096))));
    EXPECT_EQ(none.updatingErrorCode(), ChipUpdateErrorType::ChipInReadOnlyMode);
}

TEST(JMicronNvmeDriver, SessionLockHeldElsewhere)
{
    const Talvo::ScopedClockFactor fast(200);
    Rig rig;
    // A session lock taken here first keeps the driver from getting its own. Construction then
    // reads no version, and the update fails on its first piece, at index 0 with the whole 4096
    // bytes, without any command reaching the SSD.
    auto held = Talvo::SCSICmdLock::getSessionLock(rig.drive, std::chrono::milliseconds(100));
    ASSERT_TRUE(held);
    LogCapture log("nvme-lock");
    const auto driver = rig.driver();
    EXPECT_EQ(driver->getFirmwareVersion(), "");
    EXPECT_FALSE(driver->update(memoryUpdate(firmwareImage(4096))));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
    const std::string text = log.text();
    EXPECT_TRUE(contains(text, " Invalid get session lock for get jmicron Firmware version command."));
    EXPECT_TRUE(contains(text, " Invalid get session lock for transmit command."));
    EXPECT_TRUE(contains(text, "Error at index 0, blockSize=4096"));
    EXPECT_TRUE(rig.ssd->commandLog().empty());
}

// The SSD's firmware area has a fixed size: a download reaching past it is refused with NVMe's
// invalid-field status and takes no room.
TEST(JMicronNvmeDriver, DownloadPastTheFirmwareAreaIsRefused)
{
    Rig rig;
    const JMicronPassthrough tunnel(rig.drive);
    Bytes piece(8, 0x42);
    struct Case {
        std::uint32_t dword10;
        std::uint32_t dword11;
        std::size_t length;
        std::uint16_t status;
    };
    // dword 11 counts dwords, so the area's end is measured in dwords as well.
    const std::uint32_t areaDwords = NvmeTunnelBridge::kFirmwareAreaSize / 4;
    // An 8-byte piece is two dwords, so dword 10 is 1. Starting two dwords before the end fits
    // exactly, and one dword before overruns by four bytes. dword 10 = 3 announces (3+1)*4 = 16
    // bytes against 8 sent.
    const Case cases[] = {
        { 1, 0x10000000, 8, NvmeTunnelBridge::kInvalidField }, // 1 GiB in
        { 1, areaDwords - 1, 8, NvmeTunnelBridge::kInvalidField }, // straddles the end
        { 3, 0, 8, NvmeTunnelBridge::kInvalidField }, // dword 10 announces 16 bytes
        { 1, areaDwords - 2, 8, 0 }, // the last 8 bytes of the area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tunnel.trasmitCommand(JMicronPassthrough::Out, kDownload, c.dword10, c.dword11,
                      static_cast<std::uint32_t>(c.length), piece.data()),
            c.status == 0);
        EXPECT_EQ(tunnel.lastCompletionStatus(), c.status);
        // Even a refused download must not grow what the SSD holds beyond its firmware area.
        EXPECT_LE(rig.ssd->downloadedImage().size(), NvmeTunnelBridge::kFirmwareAreaSize);
    }
}

// The SSD validates what it was given before a commit takes it, as a controller does: pieces that do not
// overlap, that join into one image from offset 0, start on its 4 KiB granularity and are whole granules
// but for the last, and an image whose header holds up (length, digest, a revision) of at least the
// loader's smallest size; a reset drops what was downloaded before it.
TEST(JMicronNvmeDriver, TheSsdCommitsOnlyAWholeImage)
{
    struct Piece {
        std::size_t offset;
        std::size_t length;
        bool resetFirst = false;
        bool stale = false; // bytes of an earlier download, not of the image
    };
    struct Case {
        const char* name;
        Bytes image;
        std::vector<Piece> pieces;
        bool resetBeforeCommit;
        std::uint16_t status;
    };
    const std::uint16_t invalid = NvmeTunnelBridge::kInvalidFirmwareImage;
    Bytes corrupted = firmwareImage(8192);
    corrupted[5000] ^= 0x01;
    // Each case sends its pieces straight through the pass-through, with dword 10 = length/4-1 and
    // dword 11 = offset/4, then commits into slot 2. A status of 0 means slot 2 takes the image
    // with revision KWPDC002 and becomes the next reset slot. Any other status leaves slot 2 empty
    // and the reset slot at 0.
    const Case cases[] = {
        { "two pieces in order", firmwareImage(8192), { { 0, 4096 }, { 4096, 4096 } }, false, 0 },
        { "two pieces out of order", firmwareImage(8192), { { 4096, 4096 }, { 0, 4096 } }, false, 0 },
        { "a short last piece", firmwareImage(4104), { { 0, 4096 }, { 4096, 8 } }, false, 0 },
        { "a hole between the pieces", firmwareImage(12288), { { 0, 4096 }, { 8192, 4096 } }, false, invalid },
        { "no piece at offset 0", firmwareImage(8192), { { 4096, 4096 } }, false, invalid },
        { "pieces that overlap", firmwareImage(8192), { { 0, 8192 }, { 4096, 4096 } }, false,
            NvmeTunnelBridge::kOverlappingRange },
        { "a piece sent twice", firmwareImage(8192), { { 0, 4096 }, { 0, 4096 }, { 4096, 4096 } }, false,
            NvmeTunnelBridge::kOverlappingRange },
        { "a short piece before the last", firmwareImage(8192), { { 0, 2048 }, { 2048, 6144 } }, false, invalid },
        { "a piece off the granularity", firmwareImage(8192), { { 0, 6144 }, { 6144, 2048 } }, false, invalid },
        { "an image below the loader's size", firmwareImage(2048), { { 0, 2048 } }, false, invalid },
        { "a revision of zeros", sim::makeNvmeImage(8192, ""), { { 0, 8192 } }, false, invalid },
        { "one byte changed", corrupted, { { 0, 8192 } }, false, invalid },
        { "a shorter image after a reset", firmwareImage(4096), { { 0, 12288, false, true }, { 0, 4096, true } }, false,
            0 },
        { "a reset before the commit", firmwareImage(8192), { { 0, 8192 } }, true, invalid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const JMicronPassthrough tunnel(rig.drive);
        for (const Piece& p : c.pieces) {
            if (p.resetFirst)
                rig.ssd->reset();
            // A stale piece is 0xEE filler of the given length. In the reset case, 12288 stale
            // bytes are sent, then a reset, then the real 4096 bytes from offset 0, so the commit
            // sees only the shorter image.
            Bytes piece = p.stale ? Bytes(p.length, 0xEE)
                                  : Bytes(c.image.begin() + static_cast<long>(p.offset),
                                      c.image.begin() + static_cast<long>(p.offset + p.length));
            // Every download itself must succeed: the SSD only judges the pieces when the commit
            // asks for them.
            ASSERT_TRUE(
                tunnel.trasmitCommand(JMicronPassthrough::Out, kDownload, static_cast<std::uint32_t>(p.length / 4 - 1),
                    static_cast<std::uint32_t>(p.offset / 4), static_cast<std::uint32_t>(p.length), piece.data()));
        }
        if (c.resetBeforeCommit)
            rig.ssd->reset();
        Bytes result(512);
        // Commit action 1 into slot 2.
        EXPECT_EQ(tunnel.trasmitCommand(JMicronPassthrough::In, kCommit, 10, 0, 512, result.data()), c.status == 0);
        EXPECT_EQ(tunnel.lastCompletionStatus(), c.status);
        EXPECT_EQ(rig.ssd->slotImage(2), c.status == 0 ? c.image : Bytes());
        EXPECT_EQ(rig.ssd->slotRevision(2), c.status == 0 ? "KWPDC002" : "");
        EXPECT_EQ(rig.ssd->nextResetSlot(), c.status == 0 ? 2 : 0);
    }
}

// Images the SSD refuses at the commit, through the whole update: each ends it with code 7 and the
// SSD's status in the log, and leaves the slots as they were; the good image then commits at once.
TEST(JMicronNvmeDriver, ImagesTheSsdRefusesEndTheUpdate)
{
    struct Case {
        const char* name;
        Bytes image;
        std::optional<std::size_t> corruptAt; // a byte of the data out changed on its way to the SSD
        std::uint16_t status;
        bool injected = false; // the commit completes with `status` as a fault, not by its own check
    };
    const Bytes good = firmwareImage(100000);
    // Flips bit 6 of one byte in a copy of the good image. The offsets of the cases fall in the
    // fields their names give and in the body of the code.
    const auto changed = [&good](std::size_t at) {
        Bytes image = good;
        image[at] ^= 0x40;
        return image;
    };
    // 526 is 0x020E and 524 is 0x020C, the invalid-image and invalid-slot statuses of
    // CommitStatuses. The first injected case gives the invalid-slot status by a fault, since the
    // SSD's own check answers 526 for a bad image.
    const Case cases[] = {
        { "a good image", good, std::nullopt, 0 },
        { "a revision of zeros", sim::makeNvmeImage(100000, ""), std::nullopt, 526 },
        { "an image below the loader's size", firmwareImage(2048), std::nullopt, 526 },
        { "a changed magic", changed(1), std::nullopt, 526 },
        { "a changed length", changed(5), std::nullopt, 526 },
        { "a changed digest", changed(12), std::nullopt, 526 },
        { "a changed revision", changed(17), std::nullopt, 526 },
        { "a changed byte of code", changed(70000), std::nullopt, 526 },
        { "the last byte changed", changed(99999), std::nullopt, 526 },
        { "a byte changed on the way", good, 20000, 526 },
        { "an invalid slot injected at the commit", good, std::nullopt, 524, true },
        { "an invalid image injected at the commit", good, std::nullopt, 526, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto driver = rig.driver();
        if (c.corruptAt) {
            // `amount` is the byte of the data out that gets changed on its way to the SSD.
            NvmeTunnelBridge::Fault fault { NvmeTunnelBridge::FaultKind::CorruptData, kDownload };
            fault.amount = *c.corruptAt;
            rig.ssd->injectFault(fault);
        }
        if (c.injected)
            rig.ssd->injectFault({ NvmeTunnelBridge::FaultKind::CommandStatus, kCommit, 0, c.status });
        LogCapture log("nvme-refused");
        EXPECT_EQ(driver->update(memoryUpdate(c.image)), c.status == 0);
        EXPECT_EQ(driver->updatingErrorCode(),
            c.status == 0 ? ChipUpdateErrorType::NoError : ChipUpdateErrorType::WriteFirmwareFailed);
        const auto commands = rig.ssd->commandLog();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().opcode, kCommit);
        // The driver's code alone is not enough here: the status must be the one the SSD gave to
        // the last command, and that command must be the commit.
        EXPECT_EQ(commands.back().status, c.status);
        if (c.status != 0) {
            EXPECT_TRUE(contains(log.text(), "Status: error " + std::to_string(c.status))) << log.text();
        }
        EXPECT_EQ(rig.ssd->slotImage(2), c.status == 0 ? c.image : Bytes());
        EXPECT_EQ(rig.ssd->nextResetSlot(), c.status == 0 ? 2 : 0);
        // The refused commit ended that download: the good image goes in at once, without a reset between.
        if (c.status != 0) {
            // The same driver, after a refusal, sends the good image again, and the SSD commits it
            // with status 0.
            EXPECT_TRUE(driver->update(memoryUpdate(good)));
            EXPECT_EQ(rig.ssd->commandLog().back().status, 0);
            EXPECT_EQ(rig.ssd->slotImage(2), good);
        }
    }
}
