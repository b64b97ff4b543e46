// The two NXP tasks over the real drivers, the kernel extension and a simulated NXP controller: the
// bridge task switches the controller behind a simulated bridge into its mass-storage bootloader, waits
// for that drive and its volume, copies and checks the image, ejects and switches back; the plain NXP
// task writes a bootloader drive that is already there. Waits run on the scaled clock.

#include "Clock.h"
#include "LogCapture.h"
#include "TaskMachine.h"
#include "TaskRecorder.h"
#include "UpdateTask_NXP.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"

#include "FileSystemRoot.h"
#include "host/Commands.h"
#include "nxp/NxpBehindBridge.h"
#include "nxp/NxpController.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::TaskResult;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

namespace {

constexpr std::uint16_t kBridgeVid = 0x2B61;
constexpr std::uint16_t kBridgePid = 0xAA17;
const Talvo::VidPidType kBootloader { 0x1FC9, 0x0017 };
const sim::NxpVersion kOld { 0x0D, 0x01, 0x00, 0x00, 0x01 };
const sim::NxpVersion kNew { 0x0D, 0x02, 0x00, 0x01, 0x00 };

const Events kFinishedWithoutUpdate { "status 1", "status 2", "result 2", "status 4" };

// A bridge drive of the maker's with an NXP controller behind it, on the task machine.
struct NxpBridge {
    NxpBridge(TaskMachine& machine, std::chrono::milliseconds restart, sim::NxpBootloaderSpec spec = {})
        : model(&machine.plugASMedia(kBridgeVid, kBridgePid, "NXPBRIDGE0001", 13))
        , controller(std::make_shared<sim::NxpController>(
              machine.machine(), sim::makeNxpImage(8192, kOld), "NXPCHIP", std::move(spec)))
    {
        model->attach(std::make_shared<sim::NxpBehindBridge>(controller, restart));
    }
    ~NxpBridge() { model->attach(nullptr); }

    // The mode switches the bridge received: 1 to the bootloader, 2 back.
    std::vector<int> switches() const
    {
        std::vector<int> found;
        for (const auto& command : model->commandLog())
            if (command.cdb.size() > 1 && command.cdb[0] == 0xD0)
                found.push_back(command.cdb[1]);
        return found;
    }

    sim::ASMediaBridge* model;
    std::shared_ptr<sim::NxpController> controller;
};

nlohmann::json bridgeUpdate(const Bytes& image, nlohmann::json specific)
{
    nlohmann::json update = memoryUpdate(image);
    update["Specific"] = std::move(specific);
    return update;
}

const nlohmann::json kSpecific { { "VID", "0x2B61" }, { "PID", "0xAA17" } };

std::unique_ptr<Talvo::IUpdateTask> bridgeTask(const nlohmann::json& update, int subGroup = 24)
{
    return std::make_unique<Talvo::UpdateTask_SCSItoNXPChipBridge>(
        std::vector<Talvo::VidPidType> { kBootloader }, update, static_cast<ChipSubGroupType>(subGroup));
}

int ejects()
{
    int count = 0;
    for (const auto& record : platform::host::commandLog())
        if (record.argv.size() > 1 && record.argv[0] == "diskutil" && record.argv[1] == "eject")
            ++count;
    return count;
}

// Runs the task to its end; false when it did not finish in time.
bool runToEnd(Talvo::IUpdateTask& task, TaskRecorder& recorder)
{
    EXPECT_TRUE(task.start());
    const bool finished = recorder.waitFinished();
    task.stop();
    return finished;
}

// Works in a folder of its own, where the eject writes its "temp.txt".
class InTempFolder {
public:
    InTempFolder()
        : m_previous(std::filesystem::current_path())
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        m_folder = std::string(tmp ? tmp : "/tmp") + "/cwd";
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
    }
    ~InTempFolder()
    {
        std::error_code ec;
        std::filesystem::remove(m_folder + "/temp.txt", ec);
        std::filesystem::current_path(m_previous);
    }
    // A link to nowhere: the eject's output file cannot be written, even as root.
    void blockTheEject() { std::filesystem::create_symlink(m_folder + "/missing/temp.txt", m_folder + "/temp.txt"); }
    void unblockTheEject() { std::filesystem::remove(m_folder + "/temp.txt"); }

private:
    std::filesystem::path m_previous;
    std::string m_folder;
};

class SCSItoNXPTask : public ::testing::Test {
protected:
    // Slow enough that what the run waits for from other threads comes well within its bounds on a loaded
    // machine: the bootloader 300 ms into the 20-second search (four seconds of real time), and the eject let
    // through 120 ms after the 2-second pause, with ten seconds to go (two seconds of real time).
    Talvo::ScopedClockFactor fast { 5 };
    ScopedFileSystemRoot root { "nxptask" };
    InTempFolder cwd;
    TaskMachine machine;
    const Bytes image = sim::makeNxpImage(24 * 1024, kNew);

    void ejectBlocked(bool forGood);
};

} // namespace

TEST_F(SCSItoNXPTask, FlashesThroughTheBootloaderEjectsAndSwitchesBack)
{
    platform::host::clearCommandLog();
    NxpBridge nxp(machine, 300ms);
    const auto task = bridgeTask(bridgeUpdate(image, kSpecific));
    TaskRecorder recorder(*task);
    ASSERT_TRUE(runToEnd(*task, recorder));
    EXPECT_EQ(recorder.events(), (Events { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" }));
    EXPECT_EQ(task->getProgress(), 100.0f);
    EXPECT_EQ(nxp.switches(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ(ejects(), 1);
    nxp.controller->waitIdle();
    EXPECT_EQ(nxp.controller->firmware(), image);
    EXPECT_FALSE(nxp.controller->inBootloader());
}

// One row per way the run can go after the switch; all end switched back.
struct AfterSwitchCase {
    const char* name;
    std::chrono::milliseconds restart;
    int volumes;
    Events events;
    TaskResult result;
    ChipUpdateErrorType error;
    const char* text;
    int ejects;
};

class SCSItoNXPAfterSwitch : public SCSItoNXPTask, public ::testing::WithParamInterface<AfterSwitchCase> { };

TEST_P(SCSItoNXPAfterSwitch, ResultErrorEjectAndSwitchBack)
{
    const AfterSwitchCase& c = GetParam();
    // The real clock here: the bootloader comes three seconds either side of the 20 s search's end, which a
    // sanitized thread on a loaded machine does not oversleep.
    Talvo::ScopedClockFactor slower(1);
    platform::host::clearCommandLog();
    sim::NxpBootloaderSpec spec;
    spec.volumes = c.volumes;
    NxpBridge nxp(machine, c.restart, spec);
    const auto task = bridgeTask(bridgeUpdate(image, kSpecific));
    TaskRecorder recorder(*task);
    ASSERT_TRUE(runToEnd(*task, recorder));
    EXPECT_EQ(recorder.events(), c.events);
    EXPECT_EQ(task->getResult(), c.result);
    EXPECT_EQ(task->errorCode(), c.error);
    EXPECT_EQ(task->errorDescription(), c.text);
    EXPECT_EQ(ejects(), c.ejects);
    EXPECT_EQ(nxp.switches(), (std::vector<int> { 1, 2 }));
}

INSTANTIATE_TEST_SUITE_P(Paths, SCSItoNXPAfterSwitch,
    ::testing::Values(AfterSwitchCase { "BootloaderAfter17s", 17s, 1,
                          { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" },
                          TaskResult::Success, ChipUpdateErrorType::NoError, "", 1 },
        AfterSwitchCase { "BootloaderAfter23s", 23s, 1, kFinishedWithoutUpdate, TaskResult::UpdatingError,
            ChipUpdateErrorType::NoError, "", 0 },
        AfterSwitchCase { "NoVolume", 300ms, 0,
            { "status 1", "status 2", "status 3", "error 1", "result 2", "status 4" }, TaskResult::UpdatingError,
            ChipUpdateErrorType::ChipInReadOnlyMode, "Chip in read only mode.", 1 }),
    [](const ::testing::TestParamInfo<AfterSwitchCase>& info) { return std::string(info.param.name); });

// A second drive of the bootloader's identity turns up together with the bootloader: the bridge is told to
// restart its controller, and before it answers both drives are there.
class WithSecondBootloader : public sim::ASMediaBridge::AttachedController {
public:
    WithSecondBootloader(sim::Machine& machine, std::shared_ptr<sim::NxpController> controller)
        : m_machine(machine)
        , m_controller(controller)
        , m_inner(std::make_shared<sim::NxpBehindBridge>(controller, 0ms))
    {
    }
    ~WithSecondBootloader() override
    {
        if (m_stray)
            m_machine.unplug(m_stray);
    }

    std::optional<sim::ScsiReply> execute(const sim::ScsiCommand& command) override
    {
        auto reply = m_inner->execute(command);
        if (command.cdb.size() > 1 && command.cdb[0] == 0xD0 && command.cdb[1] == 0x01 && !m_stray) {
            m_controller->waitIdle();
            sim::DriveSpec other;
            other.vendorId = kBootloader.vid;
            other.productId = kBootloader.pid;
            other.serial = "OTHERBOOT";
            other.size = 1 << 20;
            m_stray = m_machine.plugDrive(other);
        }
        return reply;
    }

private:
    sim::Machine& m_machine;
    std::shared_ptr<sim::NxpController> m_controller;
    std::shared_ptr<sim::NxpBehindBridge> m_inner;
    std::shared_ptr<sim::PlainDrive> m_stray;
};

TEST_F(SCSItoNXPTask, TwoBootloaderDrivesEndTheSearchAtOnce)
{
    // On the fixture's slow clock the run's own time (long under a sanitizer) stays well inside the bound.
    NxpBridge nxp(machine, 0ms);
    nxp.model->attach(std::make_shared<WithSecondBootloader>(machine.machine(), nxp.controller));
    const auto task = bridgeTask(bridgeUpdate(image, kSpecific));
    TaskRecorder recorder(*task);
    const auto begin = Talvo::Clock::steadyNow();
    ASSERT_TRUE(runToEnd(*task, recorder));
    EXPECT_LT(Talvo::Clock::steadyNow() - begin, 15s) << "no waiting for the 20 seconds";
    EXPECT_EQ(recorder.events(), kFinishedWithoutUpdate);
    EXPECT_EQ(nxp.switches(), (std::vector<int> { 1, 2 }));
    nxp.model->attach(nullptr);
}

// The copy is written whole but does not match the image when read back: here the image is a pipe that
// hands the copy one image and the check another.
TEST_F(SCSItoNXPTask, ACopyThatFailsItsCheckEndsWithError9AndIsStillEjected)
{
    platform::host::clearCommandLog();
    NxpBridge nxp(machine, 300ms);
    const std::string pipe = root.path() + "-image";
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Bytes changed = image;
    changed.back() ^= 0xFF;
    // Every read of the image gets it whole until the copy is on the volume, the changed one after.
    std::atomic<bool> done { false };
    const std::string copy = nxp.controller->volumeFolder() + "/firmware.bin";
    std::future<void> feeder = std::async(std::launch::async, [&] {
        while (!done) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            ::fcntl(fd, F_SETFL, 0);
            std::error_code ec;
            const bool copied = std::filesystem::file_size(copy, ec) == image.size();
            const Bytes& bytes = copied ? changed : image;
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
            // One image per read: the next one only once this reader has let go.
            for (int probe; !done && (probe = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;) {
                ::close(probe);
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    nlohmann::json update { { "Bin", pipe }, { "Specific", kSpecific } };
    const auto task = bridgeTask(update);
    TaskRecorder recorder(*task);
    const bool finished = runToEnd(*task, recorder);
    done = true;
    feeder.get();
    ASSERT_TRUE(finished);
    EXPECT_EQ(recorder.events(), (Events { "status 1", "status 2", "status 3", "error 9", "result 2", "status 4" }));
    EXPECT_EQ(task->errorDescription(), "Firmware check copy after write failed");
    EXPECT_EQ(ejects(), 1);
    EXPECT_EQ(nxp.switches(), (std::vector<int> { 1, 2 }));
    nxp.controller->waitIdle();
    std::filesystem::remove(pipe);
}

// A "Specific" pair that cannot name one drive switches nothing: a zero half would match every
// attached drive of the other half, here a bystander plugged before the bridge.
TEST_F(SCSItoNXPTask, AnUnreadableOrZeroSpecificPairSwitchesNothing)
{
    sim::ASMediaBridge& bystander = machine.plugASMedia(kBridgeVid, 0x1234, "BYSTANDER");
    NxpBridge nxp(machine, 300ms);
    const nlohmann::json specifics[] = {
        { { "VID", "0x2B61" } },
        { { "VID", "" }, { "PID", "0x1234" } },
        { { "VID", "0x2B61" }, { "PID", "zz" } },
        { { "VID", "0x2B61" }, { "PID", 65536 } },
        nlohmann::json::array(),
    };
    for (const nlohmann::json& specific : specifics) {
        SCOPED_TRACE(specific.dump());
        bystander.clearLog();
        nxp.model->clearLog();
        const auto task = bridgeTask(bridgeUpdate(image, specific));
        TaskRecorder recorder(*task);
        ASSERT_TRUE(runToEnd(*task, recorder));
        EXPECT_EQ(recorder.events(), kFinishedWithoutUpdate);
        EXPECT_EQ(task->errorCode(), ChipUpdateErrorType::NoError);
        EXPECT_TRUE(bystander.commandLog().empty());
        EXPECT_TRUE(nxp.switches().empty());
    }
}

TEST_F(SCSItoNXPTask, ASubGroupWithoutBridgeDriverFailsInTheDeviceStep)
{
    NxpBridge nxp(machine, 300ms);
    const auto task = bridgeTask(bridgeUpdate(image, kSpecific), 23);
    TaskRecorder recorder(*task);
    ASSERT_TRUE(runToEnd(*task, recorder));
    EXPECT_EQ(recorder.events(), kFinishedWithoutUpdate);
    EXPECT_TRUE(nxp.switches().empty());
}

// The eject fails while its output file cannot be written: for a few tries, then for good. The run
// ends either way, with the result of the copy and its check.
void SCSItoNXPTask::ejectBlocked(bool forGood)
{
    platform::host::clearCommandLog();
    NxpBridge nxp(machine, 300ms);
    LogCapture log("eject");
    const auto task = bridgeTask(bridgeUpdate(image, kSpecific));
    TaskRecorder recorder(*task);
    cwd.blockTheEject();
    std::future<void> unblock;
    if (!forGood) {
        unblock = std::async(std::launch::async, [&] {
            // The copy and its check have ended when the run names its error code; the pause starts then. (A
            // run that ends without one has nothing left to unblock.)
            const auto named = [&recorder] {
                const std::vector<std::string> events = recorder.events();
                return std::find(events.begin(), events.end(), "error 0") != events.end()
                    || std::find(events.begin(), events.end(), "status 4") != events.end();
            };
            while (!named())
                std::this_thread::yield();
            // The 2-second pause, then three tries 50 ms apart.
            Talvo::Clock::sleepFor(2s + 120ms);
            cwd.unblockTheEject();
        });
    }
    const auto begin = Talvo::Clock::steadyNow();
    ASSERT_TRUE(task->start());
    // A loop without a bound misses this real-time limit; the eject is then let through so the run ends.
    const bool finished = recorder.waitFinished();
    const auto took = Talvo::Clock::steadyNow() - begin;
    if (unblock.valid())
        unblock.get();
    else
        cwd.unblockTheEject();
    task->stop();
    ASSERT_TRUE(finished) << "the eject was retried without a bound";
    EXPECT_EQ(task->getResult(), TaskResult::Success);
    EXPECT_EQ(nxp.switches(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ(ejects(), forGood ? 0 : 1);
    if (forGood) {
        EXPECT_GE(took, 10s);
        EXPECT_NE(log.text().find("could not be ejected within 10 s"), std::string::npos);
    }
    nxp.controller->waitIdle();
}

TEST_F(SCSItoNXPTask, AnEjectThatFailsAFewTimesIsRetried)
{
    ejectBlocked(false);
}

TEST_F(SCSItoNXPTask, AnEjectThatKeepsFailingIsGivenUpAfterTenSeconds)
{
    ejectBlocked(true);
}

// The search after the switch ends 20 s after it began on the steady clock, whatever the wall clock does.
TEST_F(SCSItoNXPTask, AWallClockSetBackDoesNotStretchTheSearch)
{
    NxpBridge nxp(machine, 60s);
    const auto task = bridgeTask(bridgeUpdate(image, kSpecific));
    TaskRecorder recorder(*task);
    std::future<void> setBack = std::async(std::launch::async, [&nxp] {
        while (nxp.switches().empty())
            std::this_thread::sleep_for(1ms);
        Talvo::Clock::shiftSystemTime(-1h);
    });
    EXPECT_TRUE(task->start());
    const bool finished = recorder.waitFinished();
    setBack.get();
    Talvo::Clock::shiftSystemTime(1h); // lets a run that waits for the wall clock end
    task->stop();
    EXPECT_TRUE(finished) << "the search outlasted its 20 seconds";
    EXPECT_EQ(recorder.events(), kFinishedWithoutUpdate);
}

// The plain NXP task: a bootloader drive already there, or none.
TEST(NXPTask, WritesTheBootloaderDriveOrAsksForTheButton)
{
    struct Row {
        const char* name;
        bool bootloader;
        int subGroup;
        Events events;
        TaskResult result;
        ChipUpdateErrorType error;
        const char* text;
    };
    const Row rows[] = {
        { "nothing connected", false, 23, { "status 1", "status 2", "error 8", "result 2", "status 4" },
            TaskResult::UpdatingError, ChipUpdateErrorType::NxpUpdateButtonNotPressed,
            "NXP update button not pressed" },
        { "bootloader drive", true, 23, { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" },
            TaskResult::Success, ChipUpdateErrorType::NoError, "" },
        { "HID driver cannot write", true, 17,
            { "status 1", "status 2", "status 3", "error 10", "result 100", "status 4" }, TaskResult::OtherError,
            ChipUpdateErrorType::OtherError, "" },
        { "no NXP driver", true, 24, { "status 1", "status 2", "status 3", "result 100", "status 4" },
            TaskResult::OtherError, ChipUpdateErrorType::NoError, "" },
    };
    Talvo::ScopedClockFactor fast(100);
    const Bytes image = sim::makeNxpImage(16 * 1024, kNew);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedFileSystemRoot root("nxpplain");
        TaskMachine machine;
        sim::NxpController controller(machine.machine(), sim::makeNxpImage(8192, kOld), "NXPCHIP");
        if (row.bootloader) {
            controller.enterBootloader(0ms);
            controller.waitIdle();
        }
        Talvo::UpdateTask_NXP task({ kBootloader }, memoryUpdate(image), static_cast<ChipSubGroupType>(row.subGroup));
        TaskRecorder recorder(task);
        ASSERT_TRUE(runToEnd(task, recorder));
        EXPECT_EQ(recorder.events(), row.events);
        EXPECT_EQ(task.getResult(), row.result);
        EXPECT_EQ(task.errorCode(), row.error);
        EXPECT_EQ(task.errorDescription(), row.text);
        if (row.result == TaskResult::Success) {
            controller.leaveBootloader(0ms);
            controller.waitIdle();
            EXPECT_EQ(controller.firmware(), image);
        }
    }
}
