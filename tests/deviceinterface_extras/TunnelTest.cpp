// The USB-to-NVMe tunnel, end to end: the jmpt: interface -> the SCSI interface -> user client -> the real
// kernel extension -> the simulated disk -> the simulated SSD behind its bridge, and back.

#include "SimulatedDrives.h"

#include <DeviceInterface.h>
#include <jmPtIO.h>
#include <nvme/NvmeFirmwareImage.h>
#include <nvme/NvmeTunnelBridge.h>
#include <Qz_NVME.h>

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads 16-bit word number index from a byte block, low byte first: word 10 is built from bytes 20
// and 21. The block must hold at least 2 * index + 2 bytes.
std::uint16_t word(const Bytes& block, std::size_t index)
{
    return static_cast<std::uint16_t>(block[2 * index] | (block[2 * index + 1] << 8));
}

class Tunnel : public SimulatedDrives {
protected:
    void SetUp() override
    {
        SimulatedDrives::SetUp();
        // One exfat slice mounted at "/Volumes/NVMe Data", which
        // EverythingElseGoesToTheWrappedInterface reads back through the tunnel interface as its
        // primary volume.
        drive = plug({ { "/Volumes/NVMe Data", "exfat", 4096, 1000 } });
        sim::NvmeTunnelBridge::Identity identity;
        identity.serial = "ABCDEFGHIJKLMNOPQRST";
        bridge = std::make_shared<sim::NvmeTunnelBridge>(identity);
        // The bridge is attached to the disk the kernel drives give this drive, so the tunnel
        // blocks the disk receives are answered by this simulated SSD.
        disk()->setBridge(bridge);
        // The "jmpt:" prefix asks the factory for the tunnel form over this drive; BuildsEveryForm
        // shows that form reports access 4.
        device = DeviceInterface::Create(("jmpt:" + drive->bsdName()).c_str(), nullptr);
        ASSERT_TRUE(device);
        ASSERT_EQ(device->Open(), DI_SUCCESS);
        // The disk's log and the caught lines are emptied after Open, so each test's step counts
        // and line checks see only its own commands.
        disk()->clearLog();
        CaughtLog::take();
    }
    void TearDown() override
    {
        // The fixture's own references are dropped before the base TearDown, which drains the
        // shared queue, clears the drives and then expects no live session or disk object.
        if (device)
            device->Close();
        device.reset();
        bridge.reset();
        drive.reset();
        SimulatedDrives::TearDown();
    }

    sim::ScsiDisk* disk() { return kernelDrives->disk(*drive); }

    // The tunnel blocks and their data as the disk received them.
    std::vector<sim::ScsiDisk::LogEntry> steps() { return disk()->commandLog(); }

    std::shared_ptr<sim::PlainDrive> drive;
    std::shared_ptr<sim::NvmeTunnelBridge> bridge;
    std::shared_ptr<DeviceInterface> device;
};

TEST_F(Tunnel, IdentifyTravelsAsThreeStepsAndBecomesAtaIdentifyData)
{
    // The buffer starts as 0xEE, so the check of all 256 words below also shows that every byte
    // was written.
    Bytes ata(512, 0xEE);
    unsigned long transferred = 0;
    ASSERT_EQ(device->IssueATAIdentify(0, 0, ata.data(), ata.size(), &transferred), DI_SUCCESS);
    EXPECT_EQ(transferred, 512u);

    const auto log = steps();
    // One identify is three steps on the disk: command block out, data in, status in. Byte 4 of
    // each block is 0x02 for the 512-byte steps and 0x10 for the 4096-byte data step.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command.cdb, (Bytes { 0xA1, 0x80, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(log[1].command.cdb, (Bytes { 0xA1, 0x82, 0, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(log[2].command.cdb, (Bytes { 0xA1, 0x8F, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0 }));
    // The command block: "NVME", opcode 06 at byte 8, dword 10 = 1 and dword 11 = 4096 little-endian.
    Bytes command(512, 0);
    std::memcpy(command.data(), "NVME", 4);
    command[8] = 0x06;
    command[48] = 0x01;
    command[53] = 0x10;
    EXPECT_EQ(log[0].command.dataOut, command);
    // The data step asks for 4096 bytes, the same count as dword 11 of the command block, while
    // the caller's buffer is only 512 bytes.
    EXPECT_EQ(log[1].command.requested, 4096u);

    // Serial "ABCDEFGHIJKLMNOPQRST" in words 10 to 19, firmware "KWPDC001" in 23 to 26, model
    // "Mirrane NVMe SSD" and spaces in 27 to 46, first character of a pair in the high byte.
    std::vector<std::uint16_t> expected(256, 0);
    const std::uint16_t serial[] = { 0x4142, 0x4344, 0x4546, 0x4748, 0x494A, 0x4B4C, 0x4D4E, 0x4F50, 0x5152, 0x5354 };
    std::copy(std::begin(serial), std::end(serial), expected.begin() + 10);
    const std::uint16_t firmware[] = { 0x4B57, 0x5044, 0x4330, 0x3031 };
    std::copy(std::begin(firmware), std::end(firmware), expected.begin() + 23);
    const std::uint16_t model[] = { 0x4D69, 0x7272, 0x616E, 0x6520, 0x4E56, 0x4D65, 0x2053, 0x5344 };
    std::copy(std::begin(model), std::end(model), expected.begin() + 27);
    std::fill(expected.begin() + 35, expected.begin() + 47, 0x2020);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(word(ata, i), expected[i]) << "word " << i;
    // Byte 20 is the low byte of word 10, so it holds the second character of the serial's first
    // pair.
    EXPECT_EQ(ata[20], 0x42) << "words are stored little-endian";
    // A successful identify writes no log lines.
    EXPECT_TRUE(CaughtLog::take().empty());
}

TEST_F(Tunnel, SecurityCommandsCarryProtocolAndComIdInDword10)
{
    // The pattern i * 7 wraps modulo 256, so each byte's value depends on its position and a
    // shifted or truncated copy would not compare equal.
    Bytes discovery(512);
    for (std::size_t i = 0; i < discovery.size(); ++i)
        discovery[i] = static_cast<std::uint8_t>(i * 7);
    bridge->setSecurityData(1, 1, discovery);
    Bytes received(512, 0xEE);
    ASSERT_EQ(device->IssueDiscovery0(received.data()), DI_SUCCESS);
    EXPECT_EQ(received, discovery);

    Bytes sent(1024);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(255 - i % 251);
    ASSERT_EQ(device->IssueIFSend(0x02, 0x0ABC, sent.data(), sent.size()), DI_SUCCESS);
    EXPECT_EQ(bridge->securityData(0x02, 0x0ABC), sent);

    const auto nvme = bridge->commandLog();
    ASSERT_EQ(nvme.size(), 2u);
    EXPECT_EQ(nvme[0].opcode, 0x82);
    // Protocol in the top byte and ComID shifted left by 8. For (1, 1) that is (1 << 24) | (1 <<
    // 8) = 0x01000100, and for (0x02, 0x0ABC) it is 0x020ABC00. Dword 11 carries the byte count.
    EXPECT_EQ(nvme[0].dword10, 0x01000100u);
    EXPECT_EQ(nvme[0].dword11, 512u);
    EXPECT_EQ(nvme[1].opcode, 0x81);
    EXPECT_EQ(nvme[1].dword10, 0x020ABC00u);
    EXPECT_EQ(nvme[1].dword11, 1024u);

    const auto log = steps();
    // Two commands of three steps each. Entries 0 to 2 are the discovery receive, and 3 to 5 the
    // send, whose data step is entry 4.
    ASSERT_EQ(log.size(), 6u);
    // Bytes 48 to 55 of the first command block are dword 10 (0x01000100) and dword 11 (512), each
    // little-endian.
    EXPECT_EQ(Bytes(log[0].command.dataOut.begin() + 48, log[0].command.dataOut.begin() + 56),
        (Bytes { 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00 }));
    EXPECT_EQ(log[4].command.cdb, (Bytes { 0xA1, 0x83, 0, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(log[4].command.dataOut, sent);
}

// Every way a step can fail, and the lines the library writes for it.
TEST_F(Tunnel, StepFailuresEndTheCommandWithTheirOwnLine)
{
    using Kind = sim::NvmeTunnelBridge::FaultKind;
    const int diskFailed = 131; // the kernel extension's status for a command the disk failed
    struct Case {
        const char* what;
        sim::NvmeTunnelBridge::Fault fault;
        // Selects IssueATAIdentify when true, IssueIFRecv for protocol 1 and ComID 1 when false.
        bool identify; // else security receive
        int status;
        std::vector<std::string> lines;
        // How many of the three steps reached the disk before the command stopped, for example two
        // when the data step moves nothing.
        std::size_t stepsSent;
    };
    const std::vector<Case> cases = {
        { "NVMe status 0x0002", { Kind::CommandStatus, -1, 0, 0x0002 }, false, 63,
            { "2:Status: error 0x2\n", "2:JMPT SECURE RECV failed\n" }, 3 },
        { "status block of 511 bytes", { Kind::ShortStatus, -1, 0, 0, 511 }, false, 63,
            { "2:Status size value too big/too small (511)\n", "2:JMPT SECURE RECV failed\n" }, 3 },
        { "wrong header", { Kind::WrongHeader }, true, 63,
            { "2:Status: Wrong header\n", "2:JMPT Scsi identify failed\n" }, 3 },
        { "data step moves nothing", { Kind::EmptyData }, true, 63,
            { "2:Returned value too big/too small (0)\n", "2:JMPT Scsi identify failed\n" }, 2 },
        { "command step refused", { Kind::StepFails, -1, 0x80 }, true, diskFailed,
            { "2:Step1 : Send failed\n", "2:JMPT Scsi identify failed\n" }, 1 },
        { "data step refused", { Kind::StepFails, -1, 0x82 }, false, diskFailed,
            { "2:Step2 : Recv failed\n", "2:JMPT SECURE RECV failed\n" }, 2 },
        { "status step refused", { Kind::StepFails, -1, 0x8F }, true, diskFailed,
            { "2:Step3 : Recv failed\n", "2:JMPT Scsi identify failed\n" }, 3 },
    };
    // Gives the security-receive cases data to return, so their failures come from the injected
    // fault alone.
    bridge->setSecurityData(1, 1, Bytes(512, 0x11));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, so steps().size() counts only this case's steps.
        disk()->clearLog();
        bridge->injectFault(c.fault);
        Bytes buffer(512, 0xEE);
        // A sentinel: if it survives, the failed call left the count alone.
        unsigned long transferred = 0xDEAD;
        const int status = c.identify ? device->IssueATAIdentify(0, 0, buffer.data(), 512, &transferred)
                                      : device->IssueIFRecv(1, 1, buffer.data(), 512, &transferred);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(CaughtLog::take(), c.lines);
        EXPECT_EQ(steps().size(), c.stepsSent);
        if (c.identify) {
            EXPECT_EQ(transferred, 0xDEADu) << "a failed identify reports no count";
        }
    }
    // The faults are spent: the next command goes through.
    Bytes buffer(512);
    unsigned long transferred = 0;
    EXPECT_EQ(device->IssueATAIdentify(0, 0, buffer.data(), 512, &transferred), DI_SUCCESS);
}

TEST_F(Tunnel, WriteFailuresAndShortCounts)
{
    // The two values equal the security-send opcode and the data-out step byte seen in
    // SecurityCommandsCarryProtocolAndComIdInDword10. The expected line names step 2, the send of
    // the data.
    bridge->injectFault({ sim::NvmeTunnelBridge::FaultKind::StepFails, 0x81, 0x83 });
    Bytes data(512, 0x5A);
    EXPECT_EQ(device->IssueIFSend(1, 1, data.data(), data.size()), 131);
    EXPECT_EQ(
        CaughtLog::take(), (std::vector<std::string> { "2:Step2 : Send failed\n", "2:JMPT SECURE SEND failed\n" }));

    // The SSD has 100 bytes to give where 512 were asked for: logged, refused, and no count handed on.
    bridge->setSecurityData(1, 0x0004, Bytes(100, 0x33));
    Bytes buffer(512, 0xEE);
    unsigned long transferred = 0xDEAD;
    // The short answer fails the call with 63 and leaves transferred at its sentinel, although the
    // first 100 bytes have already been copied.
    EXPECT_EQ(device->IssueIFRecv(1, 0x0004, buffer.data(), 512, &transferred), 63);
    EXPECT_EQ(transferred, 0xDEADu);
    EXPECT_EQ(CaughtLog::take(), (std::vector<std::string> { "2:JMPT Scsi invalide size (100:512)\n" }));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), Bytes(100, 0x33));
    EXPECT_EQ(Bytes(buffer.begin() + 100, buffer.end()), Bytes(412, 0x00)) << "the buffer is cleared before a read";
}

TEST_F(Tunnel, EverythingElseGoesToTheWrappedInterface)
{
    // Access 4 is the tunnel form. The name, open state and volume answers all come from the
    // wrapped SCSI interface.
    EXPECT_EQ(static_cast<int>(device->getAccess()), 4);
    EXPECT_EQ(device->DeviceName(), drive->bsdName());
    EXPECT_TRUE(device->IsOpen());
    std::string path;
    EXPECT_EQ(device->GetPrimaryVolumePath(&path), DI_SUCCESS);
    EXPECT_EQ(path, "/Volumes/NVMe Data/");
    std::string format, name;
    EXPECT_EQ(device->GetPrimaryVolumeFormatAndName(&format, &name), DI_SUCCESS);
    EXPECT_EQ(format, "exfat");
    EXPECT_EQ(name, "NVMe Data");
    device->Close();
    EXPECT_FALSE(device->IsOpen());
}

// The commands the NVMe chip driver sends through the same tunnel: a firmware image in pieces, the
// commit, the firmware-slot log, and the identity after a reset.
TEST_F(Tunnel, FirmwareDownloadAndCommitReachTheSimulatedSsd)
{
    // The tunnel interface is closed before a plain "scsi:" interface is opened on the same drive,
    // and jmPtIO sends its tunnel commands through that interface.
    device->Close();
    auto scsi = DeviceInterface::Create(("scsi:" + drive->bsdName()).c_str(), nullptr);
    ASSERT_TRUE(scsi);
    ASSERT_EQ(scsi->Open(), DI_SUCCESS);
    jmPtIO io(scsi);

    Bytes image = sim::makeNvmeImage(6000, "KWPDC002");
    for (std::size_t offset = 0; offset < image.size();) {
        // A 6000-byte image goes as 4096 bytes, then 1904. Each call passes the piece's dword
        // count minus one and its dword offset: 1023 at offset 0, then 475 at offset 1024.
        const std::size_t piece = std::min<std::size_t>(4096, image.size() - offset);
        int sent = 0;
        ASSERT_EQ(io.writeCommand(0x11, static_cast<unsigned>(piece / 4 - 1), static_cast<unsigned>(offset / 4),
                      image.data() + offset, static_cast<int>(piece), &sent),
            DI_SUCCESS);
        EXPECT_EQ(sent, static_cast<int>(piece));
        offset += piece;
    }
    EXPECT_EQ(bridge->downloadedImage(), image);

    // Commit action 1 into slot 2: dword 10 = (1 << 3) | 2.
    Bytes result(512);
    int received = 0;
    // The 10 is the commit's dword 10, (1 << 3) | 2, as in the comment above.
    ASSERT_EQ(io.readCommand(0x10, 10, 0, result.data(), 512, &received), DI_SUCCESS);
    EXPECT_EQ(bridge->slotImage(2), image);

    Bytes slots(512);
    ASSERT_EQ(io.readCommand(0x02, 0x7F0003, 0, slots.data(), 512, &received), DI_SUCCESS);
    EXPECT_EQ(received, 512);
    EXPECT_EQ(slots[0], 0x21) << "slot 1 active, slot 2 at the next reset";
    EXPECT_EQ(std::string(slots.begin() + 8, slots.begin() + 16), "KWPDC001");
    EXPECT_EQ(std::string(slots.begin() + 16, slots.begin() + 24), "KWPDC002");

    EXPECT_EQ(bridge->nextResetSlot(), 2);
    Bytes identify(4096);
    // The reset makes the pending slot active, so identify then reports slot 2's revision at
    // offset 64.
    bridge->reset();
    EXPECT_EQ(bridge->activeSlot(), 2);
    EXPECT_EQ(bridge->nextResetSlot(), 0);
    ASSERT_EQ(io.readCommand(0x06, 1, 4096, identify.data(), 4096, &received), DI_SUCCESS);
    EXPECT_EQ(std::string(identify.begin() + 64, identify.begin() + 72), "KWPDC002");

    // A flash that leaves the wrong version behind, activated at once (commit action 3 into slot 3).
    bridge->setRevisionOverride("KWPDC0FF");
    const int whole = static_cast<int>(image.size());
    // The whole image in one piece: 6000 / 4 - 1 = 1499 dwords minus one. No count is asked for.
    ASSERT_EQ(io.writeCommand(0x11, static_cast<unsigned>(whole / 4 - 1), 0, image.data(), whole, nullptr), DI_SUCCESS);
    // (3 << 3) | 3 = 27. The test expects the overridden revision and slot 3 active right after
    // the commit, with no reset called.
    ASSERT_EQ(io.readCommand(0x10, (3 << 3) | 3, 0, result.data(), 512, &received), DI_SUCCESS);
    EXPECT_EQ(bridge->firmwareRevision(), "KWPDC0FF");
    EXPECT_EQ(bridge->activeSlot(), 3);

    // A slot the SSD does not have is refused with its status.
    ASSERT_EQ(io.writeCommand(0x11, 1, 0, image.data(), 8, nullptr), DI_SUCCESS);
    // The SSD's refusal returns 63, and the library logs the NVMe status.
    EXPECT_EQ(io.readCommand(0x10, (1 << 3) | 5, 0, result.data(), 512, &received), 63);
    EXPECT_EQ(CaughtLog::take(), (std::vector<std::string> { "2:Status: error 0x20c\n" }));
    scsi->Close();
}

TEST_F(Tunnel, BridgeVersionQuery)
{
    auto scsi = DeviceInterface::Create(("scsi:" + drive->bsdName()).c_str(), nullptr);
    ASSERT_TRUE(scsi);
    ASSERT_EQ(scsi->Open(), DI_SUCCESS);
    // Only the first three bytes are given; aggregate initialisation zeroes the other nine.
    const unsigned char cdb[12] = { 0xE0, 0xF4, 0xE7 };
    Bytes answer(16, 0xEE);
    unsigned long transferred = 0;
    ASSERT_EQ(scsi->sendCmd(0xD0, cdb, answer.data(), 16, &transferred), DI_SUCCESS);
    // The answer starts with the second and third bytes of the cdb.
    EXPECT_EQ(answer, (Bytes { 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 54, 2, 1, 2 }));
    scsi->Close();
}

class Factory : public SimulatedDrives { };

TEST_F(Factory, BuildsEveryForm)
{
    const auto drive = plug();
    const std::string bsd = drive->bsdName();
    struct Case {
        std::string name;
        // -1 marks a name for which the factory returns no interface.
        int access; // -1: no interface
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        { bsd, 1, {} },
        { "scsi:" + bsd, 2, {} },
        { "jmpt:" + bsd, 4, {} },
        { "jmpt:disk9", -1, { "2:Cannot create SCSI passthrough layer\n" } },
        { "disk12", -1, {} },
        { "", -1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = DeviceInterface::Create(c.name.c_str(), nullptr);
        EXPECT_EQ(device ? static_cast<int>(device->getAccess()) : -1, c.access);
        if (device) {
            EXPECT_EQ(device->DeviceName(), bsd);
            EXPECT_FALSE(device->IsOpen()) << "the factory's probe closes again";
        }
        EXPECT_EQ(CaughtLog::take(), c.lines);
    }
    // A null name yields no interface rather than a crash.
    EXPECT_FALSE(DeviceInterface::Create(nullptr, nullptr));
}

TEST(AtaString, FillsWholePairsOnlyAndLeavesTheRest)
{
    ATAString<4> s;
    std::fill(std::begin(s.words), std::end(s.words), 0xFFFF);
    // Five characters fill only two whole pairs. The fifth character is not written, and words 2
    // and 3 keep their 0xFFFF.
    s.fromCStr("abcde", 5); // two whole pairs; the odd character and the words beyond stay
    EXPECT_EQ(s.words[0], 0x6162);
    EXPECT_EQ(s.words[1], 0x6364);
    EXPECT_EQ(s.words[2], 0xFFFF);
    EXPECT_EQ(s.words[3], 0xFFFF);
    // Ten characters make five pairs, but only four words exist, so word 3 gets characters 6 and 7
    // and the last pair is dropped.
    s.fromCStr("0123456789", 10); // longer than the field: cut at four words
    EXPECT_EQ(s.words[3], 0x3637);
}

TEST(NvmeIdentify, DecodedFieldsArePrinted)
{
    std::vector<unsigned char> data(4096, 0);
    std::memcpy(data.data() + 4, "SN42", 4);
    std::memcpy(data.data() + 24, "Model X", 7);
    // "ABC" after the zero byte must not appear in the printed revision.
    std::memcpy(data.data() + 64, "FW01\0ABC", 8); // stops at the zero byte
    // Bytes 73 to 75 are printed as the OUI, byte 76 as the multi-interface value and byte 77 as
    // the maximum transfer size, each as two lowercase hex digits.
    data[73] = 0x00;
    data[74] = 0x1B;
    data[75] = 0xA4;
    data[76] = 0x01;
    data[77] = 0x0A;
    // decodeNVMEIdentify prints to standard output, so stdout is captured and compared as a whole.
    testing::internal::CaptureStdout();
    Qz_NVME::decodeNVMEIdentify(0, data.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "SerialNumber:SN42\nModel number:Model X\nFirmware Rev:FW01\niEEE OUI: 00 1b a4\nMulti interface: 01\n"
        "Max Transfert size: 0a\n");
}

} // namespace
