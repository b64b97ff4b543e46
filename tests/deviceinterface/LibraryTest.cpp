/*
 * Checks the library's logger, its clock-following sleeps, its protocol names and the
 * command-building algorithms of the DeviceInterface base class. The logger tests route output
 * through captureLine into the shared gLines vector. The fixture empties that vector before each
 * test and afterwards restores the default hook and a minimum level of 0, so later tests see the
 * stock logger. RecordingDevice stands in for a real device: it counts opens and closes, can
 * refuse opens up to a set count, and records each block sendCmd receives. Each command test then
 * asserts on the exact bytes the base class built.
 */
#include "Clock.h"
#include "DeviceInterface.h"
#include "QzLogger.h"
#include "QzUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines the capturing hook has received, in order, as level and formatted text; shared by every
// logger test, so each must clear it before it checks anything.
std::vector<std::pair<Qz_LOG_LEVEL, std::string>> gLines;

// Installed with Qz_setLogger; the emplace builds a std::string from the text, so the logger's own
// buffer need not outlive the call.
void captureLine(Qz_LOG_LEVEL level, char const* text)
{
    gLines.emplace_back(level, text);
}

class QzLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { gLines.clear(); }
    // Puts back the default hook and a minimum of 0, so a test that cleared the hook or raised the
    // minimum does not change the behaviour the next test sees.
    void TearDown() override
    {
        QzLogger::Qz_setLogger(defaultLogger);
        QzLogger::Qz_setMinimumLevel(0);
    }
};

TEST_F(QzLoggerTest, LevelsHooksAndFormatting)
{
    struct Case {
        const char* what;
        bool hook;
        Qz_LOG_LEVEL minimum;
        Qz_LOG_LEVEL level;
        bool written;
    };
    // Level 2 is used throughout: it is written when the minimum is 0 or 2, dropped when the
    // minimum is 3, and dropped when Qz_clearLogger has removed the hook.
    const Case cases[] = {
        { "library level at the default minimum", true, 0, 2, true },
        { "below a raised minimum", true, 3, 2, false },
        { "at the minimum", true, 2, 2, true },
        { "after the hook was cleared", false, 0, 2, false },
    };
    for (const Case& c : cases) {
        // Cleared for each case, since all cases share gLines and the fixture clears it only once
        // per test.
        gLines.clear();
        if (c.hook)
            QzLogger::Qz_setLogger(captureLine);
        else
            QzLogger::Qz_clearLogger();
        QzLogger::Qz_setMinimumLevel(c.minimum);
        // The format is expanded before the hook sees it, so 0x%x with 2 arrives as 0x2 followed
        // by the line break.
        QzLogger::Qz_log(c.level, "Status: error 0x%x\n", 2);
        if (c.written) {
            ASSERT_EQ(gLines.size(), 1u) << c.what;
            EXPECT_EQ(gLines[0].first, c.level) << c.what;
            EXPECT_EQ(gLines[0].second, "Status: error 0x2\n") << c.what;
        } else {
            EXPECT_TRUE(gLines.empty()) << c.what;
        }
    }
}

TEST_F(QzLoggerTest, LongMessageIsCutTo1022Characters)
{
    QzLogger::Qz_setLogger(captureLine);
    // 2000 characters go in through %s, but the hook receives only the first 1022 and nothing
    // more.
    const std::string longText(2000, 'x');
    QzLogger::Qz_log(2, "%s", longText.c_str());
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].second, std::string(1022, 'x'));
}

TEST_F(QzLoggerTest, DefaultHookWritesTheTextAsGiven)
{
    // This test installs no hook, so the default writer prints each text to standard output
    // exactly as given; the second call shows that it adds no line break of its own.
    testing::internal::CaptureStdout();
    QzLogger::Qz_log(2, "Step%d : Send failed\n", 1);
    QzLogger::Qz_log(2, "no line break");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Step1 : Send failed\nno line break");
}

TEST(QzUtilitiesTest, SleepsFollowTheEngineClock)
{
    // On a stepped clock only the engine clock's sleeps move it, by exactly what they ask for, whatever the
    // machine's load: a sleep past the engine clock would leave it standing.
    Talvo::ScopedSteppedClock stepped;
    // Elapsed time is read before and after both sleeps. 1000 + 250 ms gives the lower bound of
    // 1250, and the upper bound of 3250 leaves two seconds of slack.
    const unsigned long long start = milliseconds_now();
    Qz_delay(1000);
    SleepMilliseconds(250);
    const unsigned long long slept = milliseconds_now() - start;
    EXPECT_GE(slept, 1250u);
    EXPECT_LT(slept, 3250u);
    EXPECT_TRUE(HasRequiredDriveAccess());
}

TEST(DeviceInterfaceProtocolTest, Names)
{
    const std::pair<int, const char*> cases[] = { { 0, "????" }, { 1, "ATA PASS THROUGH" }, { 2, "SCSI" },
        { 3, "NVME" }, { 4, "????" }, { 5, "SCSI VENDOR ONLY" }, { 6, "????" } };
    for (const auto& c : cases)
        EXPECT_STREQ(DeviceInterfaceProtocol2String(static_cast<DeviceInterfaceAccess>(c.first)), c.second) << c.first;
}

// The base class's command algorithms over a device that records what would be sent.
class RecordingDevice : public DeviceInterface {
public:
    // One call to sendCmd as the base class made it: the operation code, the first 12 bytes of the
    // block and the transfer length.
    struct Sent {
        unsigned char operationCode;
        std::vector<unsigned char> cdb;
        unsigned int length;
    };

    RecordingDevice()
        : DeviceInterface("disk4", nullptr)
    {
    }

    // Fails with DI_NO_SERVICE until the number of calls reaches opensUntilReady. With
    // opensUntilReady at 4, three opens are refused and the fourth succeeds; the default of 1
    // succeeds at once.
    int Open() override
    {
        ++opens;
        if (opens < opensUntilReady)
            return DI_NO_SERVICE;
        open = true;
        return DI_SUCCESS;
    }
    void Close() override
    {
        ++closes;
        open = false;
    }
    bool IsOpen() override { return open; }
    int mediaOnline(bool) override { return 0; }
    // The volume operations play no part in these commands.
    int WaitBlockStorageDeviceAvailable(int) override { return 0; }
    int WaitPrimaryVolumeAvailable(int) override { return 0; }
    int GetPrimaryVolumePath(std::string*) override { return 0; }
    int Unmount() override { return 0; }
    int EnsurePrivilegesForFormat() override { return 0; }
    int FormatDefault() override { return 0; }
    // Copies exactly 12 bytes from cdb, so every caller must pass a block at least that long. It
    // reports the whole length as transferred when asked, and returns sendStatus, which is 0 by
    // default.
    int sendCmd(unsigned char op, unsigned char const* cdb, void*, unsigned int length, unsigned long* t) override
    {
        sent.push_back({ op, std::vector<unsigned char>(cdb, cdb + 12), length });
        if (t != nullptr)
            *t = length;
        return sendStatus;
    }

    std::vector<Sent> sent;
    int opens = 0;
    int closes = 0;
    int opensUntilReady = 1;
    int sendStatus = 0;
    bool open = false;
};

using Bytes = std::vector<unsigned char>;

TEST(DeviceInterfaceCommandTest, SecurityAndIdentifyBlocks)
{
    struct Case {
        const char* what;
        int (*issue)(RecordingDevice&, void*);
        unsigned char operationCode;
        Bytes cdb;
        unsigned int length;
    };
    // In the expected blocks the protocol lands in byte 3 and the length in 512-byte units in byte
    // 4 (1024 gives 2, 2048 gives 4, and 131072 is 256, held as 0x00). The ComID sits low byte
    // first in bytes 6 and 7 (0x1234 as 34 12), and byte 9 repeats the operation code.
    const Case cases[] = {
        { "IF-SEND of 1024 bytes", [](RecordingDevice& d, void* b) { return d.IssueIFSend(0x01, 0x1234, b, 1024); },
            0x5E, { 0xA1, 0x0A, 0x06, 0x01, 0x02, 0x00, 0x34, 0x12, 0x00, 0x5E, 0x00, 0x00 }, 1024 },
        { "IF-SEND of 131072 bytes keeps only the low 8 bits of the block count",
            [](RecordingDevice& d, void* b) { return d.IssueIFSend(0x02, 0x0001, b, 131072); }, 0x5E,
            { 0xA1, 0x0A, 0x06, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x5E, 0x00, 0x00 }, 131072 },
        { "IF-RECV of 2048 bytes",
            [](RecordingDevice& d, void* b) {
                unsigned long t = 0;
                return d.IssueIFRecv(0x01, 0xABCD, b, 2048, &t);
            },
            0x5C, { 0xA1, 0x08, 0x0E, 0x01, 0x04, 0x00, 0xCD, 0xAB, 0x00, 0x5C, 0x00, 0x00 }, 2048 },
        { "ATA IDENTIFY passes protocol and ComID to the filler",
            [](RecordingDevice& d, void* b) {
                unsigned long t = 0;
                return d.IssueATAIdentify(0x03, 0x0102, b, 512, &t);
            },
            0xEC, { 0xA1, 0x08, 0x0E, 0x03, 0x01, 0x00, 0x02, 0x01, 0x00, 0xEC, 0x00, 0x00 }, 512 },
        { "level 0 discovery", [](RecordingDevice& d, void* b) { return d.IssueDiscovery0(b); }, 0x5C,
            { 0xA1, 0x08, 0x0E, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x5C, 0x00, 0x00 }, 512 },
    };
    for (const Case& c : cases) {
        auto device = std::make_shared<RecordingDevice>();
        std::vector<unsigned char> buffer(c.length);
        EXPECT_EQ(c.issue(*device, buffer.data()), 0) << c.what;
        ASSERT_EQ(device->sent.size(), 1u) << c.what;
        EXPECT_EQ(device->sent[0].operationCode, c.operationCode) << c.what;
        EXPECT_EQ(device->sent[0].cdb, c.cdb) << c.what;
        EXPECT_EQ(device->sent[0].length, c.length) << c.what;
    }
}

TEST(DeviceInterfaceCommandTest, InitOpensAndClosesOnlyOnSuccess)
{
    RecordingDevice ready;
    // A successful Init opens once and then closes again, leaving the device shut.
    EXPECT_EQ(ready.Init(), 0);
    EXPECT_EQ(ready.opens, 1);
    EXPECT_EQ(ready.closes, 1);

    RecordingDevice absent;
    absent.opensUntilReady = 100;
    // When every open is refused, Init returns the open's DI_NO_SERVICE and never calls Close.
    EXPECT_EQ(absent.Init(), DI_NO_SERVICE);
    EXPECT_EQ(absent.closes, 0);
}

TEST(DeviceInterfaceCommandTest, RescanRaidWaitsForTheDiskToReturn)
{
    // Runs the engine clock 1000 times faster, so the waits between reopen rounds take little real
    // time while steadyNow still reports them in full.
    Talvo::ScopedClockFactor fast(1000);
    const Bytes raidBlock = { 0xA1, 0x06, 0x08, 'R', 0x00, 'a', 'i', 'd', 0x00, 0x00, 0x00, 0x08 };

    RecordingDevice returning;
    // Three opens are refused before the disk is back; at one second per round, at least three
    // seconds of engine time pass.
    returning.opensUntilReady = 4;
    returning.sendStatus = 0;
    const auto start = Talvo::Clock::steadyNow();
    EXPECT_EQ(returning.rescanRaid(), 0);
    EXPECT_GE(Talvo::Clock::steadyNow() - start, std::chrono::seconds(3)) << "one second between rounds";
    ASSERT_GE(returning.sent.size(), 2u);
    // The rescan block goes first, with a transfer length of 4; the probe of the reopened disk
    // follows it.
    EXPECT_EQ(returning.sent[0].operationCode, 0x8A);
    EXPECT_EQ(returning.sent[0].cdb, raidBlock);
    EXPECT_EQ(returning.sent[0].length, 4u);
    EXPECT_EQ(returning.sent[1].operationCode, 0x5C) << "the reopened disk is probed";
    EXPECT_TRUE(returning.IsOpen()) << "the interface stays open";

    RecordingDevice gone;
    // The disk never becomes ready: rescanRaid gives up with DI_NO_SERVICE after 14 opens in
    // total.
    gone.opensUntilReady = 1000;
    EXPECT_EQ(gone.rescanRaid(), DI_NO_SERVICE);
    EXPECT_EQ(gone.opens, 14);
}

} // namespace
