// What every update task shares, run through the ASMedia drive task over a drive found by discovery, the
// engine's pass-through, the kernel extension and the simulated bridge: the status path, the result and
// error code, the order of the callbacks, waiting, and the finish after an exception.

#include "LogCapture.h"
#include "TaskMachine.h"
#include "TaskRecorder.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"

#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::TaskResult;
using Talvo::TaskStatus;
using Talvo::UpdateTask_ASMediaUSBtoSATAbridge;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

// These ids are used both to plug the simulated drives and in makeTask's default config.
constexpr std::uint16_t kVid = 0x174C;
constexpr std::uint16_t kPid = 0x55AA;
const sim::ASMediaBridge::Version kNewVersion { 0x21, 0x05, 0x11, 0x07, 0x08, 0xAF };

Bytes image()
{
    return sim::ASMediaBridge::makeFirmwareBinary(4096, kNewVersion);
}

// The defaults are sub-group 5, which the Flashed row shows the task serves, and a single identity
// matching the plugged drive.
std::unique_ptr<UpdateTask_ASMediaUSBtoSATAbridge> makeTask(
    const nlohmann::json& update, int subGroup = 5, std::vector<Talvo::VidPidType> config = { { kVid, kPid } })
{
    return std::make_unique<UpdateTask_ASMediaUSBtoSATAbridge>(config, update, static_cast<ChipSubGroupType>(subGroup));
}

// Runs a task to its end and returns what its callbacks saw.
Events run(Talvo::IUpdateTask& task)
{
    // The recorder is attached before start, so the first status change is recorded too.
    TaskRecorder recorder(task);
    EXPECT_TRUE(task.start());
    EXPECT_TRUE(recorder.waitFinished());
    EXPECT_TRUE(task.stop());
    EXPECT_TRUE(recorder.progressAlwaysRight());
    // Only the first status comes back on the thread that calls start. Every later callback runs
    // on the worker.
    EXPECT_EQ(recorder.onCallerThread(), Events { "status 1" });
    return recorder.events();
}

// Holds a task's worker in its status callback for a chosen status until released.
class Gate {
public:
    // The callback is installed at construction, so the gate sees every status from start onward.
    Gate(Talvo::IUpdateTask& task, TaskStatus holdAt)
        : m_task(task)
        , m_holdAt(holdAt)
    {
        task.installStatusChangedClb(&Gate::onStatus, this);
    }
    void waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    TaskStatus last() const { return m_last.load(); }

private:
    // This runs on the worker thread. It notifies before it waits, so waitHeld can return while
    // the worker stays blocked inside this callback until release is called.
    static void onStatus(void* self)
    {
        auto& g = *static_cast<Gate*>(self);
        g.m_last = g.m_task.getStatus();
        if (g.m_last != g.m_holdAt)
            return;
        std::unique_lock<std::mutex> lock(g.m_mutex);
        g.m_held = true;
        g.m_cv.notify_all();
        g.m_cv.wait(lock, [&g] { return g.m_open; });
    }

    Talvo::IUpdateTask& m_task;
    const TaskStatus m_holdAt;
    // The worker writes this while the test thread reads it, hence the atomic.
    std::atomic<TaskStatus> m_last { TaskStatus::Idle };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Both flags are read and written only under m_mutex.
    bool m_held = false;
    bool m_open = false;
};

// A future that has given no result after 100 ms counts as still blocked.
bool stillRunningAfter(std::future<bool>& f)
{
    return f.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
}

} // namespace

// Before any run, the result already reads Success and the error NoError.
TEST(UpdateTaskLifecycle, NewTaskReadsIdle)
{
    const auto task = makeTask(memoryUpdate(image()));
    EXPECT_EQ(task->getStatus(), TaskStatus::Idle);
    EXPECT_EQ(task->getResult(), TaskResult::Success);
    EXPECT_EQ(task->errorCode(), ChipUpdateErrorType::NoError);
    EXPECT_EQ(task->errorDescription(), "");
    EXPECT_EQ(task->getProgress(), 0.0f);
    EXPECT_FALSE(task->stop()) << "no worker was launched";
}

// One row per path of the drive task: what is plugged, what the task is given, and what it must report.
struct PathCase {
    const char* name;
    bool plugged;
    int subGroup;
    bool withImage;
    // With a nonzero opcode, the bridge fails the next command with that opcode.
    std::uint8_t failOpcode; // 0: no fault
    Events events;
    TaskResult result;
    ChipUpdateErrorType error;
    const char* text;
    bool flashed;
    // When set, the bridge must have received no command at all.
    bool bridgeUntouched;
};

class DriveTaskPaths : public ::testing::TestWithParam<PathCase> { };

// In every row the task ends Finished at 100 % progress, failures included.
TEST_P(DriveTaskPaths, StatusResultErrorAndCallbackOrder)
{
    const PathCase& c = GetParam();
    TaskMachine machine;
    sim::ASMediaBridge* bridge = c.plugged ? &machine.plugASMedia(kVid, kPid, "SER0001") : nullptr;
    if (bridge != nullptr && c.failOpcode != 0)
        bridge->failNext(c.failOpcode);
    const Bytes binary = image();
    // An empty JSON object gives the task no image, which the InputDataError row expects to be
    // reported as JsonInvalidOrEmpty.
    const auto task = makeTask(c.withImage ? memoryUpdate(binary) : nlohmann::json::object(), c.subGroup);

    EXPECT_EQ(run(*task), c.events);
    EXPECT_EQ(task->getStatus(), TaskStatus::Finished);
    EXPECT_EQ(task->getProgress(), 100.0f);
    EXPECT_EQ(task->getResult(), c.result);
    EXPECT_EQ(task->errorCode(), c.error);
    EXPECT_EQ(task->errorDescription(), c.text);
    if (bridge != nullptr) {
        EXPECT_EQ(bridge->holdsFirmware(binary), c.flashed);
        if (c.bridgeUntouched) {
            EXPECT_TRUE(bridge->commandLog().empty());
        }
    }
}

// NothingConnected ends after the search, with result 2 and no status 3. SubGroupNotServed and
// InputDataError reach status 3 but differ: sub-group 17 gives result 100 with no error, while the
// missing image gives error 2 and result 1.
INSTANTIATE_TEST_SUITE_P(ASMedia, DriveTaskPaths,
    ::testing::Values(
        PathCase { "NothingConnected", false, 5, true, 0, { "status 1", "status 2", "result 2", "status 4" },
            TaskResult::UpdatingError, ChipUpdateErrorType::NoError, "", false, true },
        PathCase { "Flashed", true, 5, true, 0,
            { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" }, TaskResult::Success,
            ChipUpdateErrorType::NoError, "", true, false },
        PathCase { "SubGroupNotServed", true, 17, true, 0,
            { "status 1", "status 2", "status 3", "result 100", "status 4" }, TaskResult::OtherError,
            ChipUpdateErrorType::NoError, "", false, true },
        PathCase { "InputDataError", true, 5, false, 0,
            { "status 1", "status 2", "status 3", "error 2", "result 1", "status 4" }, TaskResult::InputDataError,
            ChipUpdateErrorType::JsonInvalidOrEmpty, "JSON invalid or empty", false, false },
        PathCase { "FirmwareWriteFails", true, 5, true, 0xE3,
            { "status 1", "status 2", "status 3", "error 7", "result 2", "status 4" }, TaskResult::UpdatingError,
            ChipUpdateErrorType::WriteFirmwareFailed, "Write firmware failed", false, false }),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Both drives share the same vid and pid, so both match the one configured identity. Only the
// first is flashed.
TEST(UpdateTaskSearch, OnlyTheFirstDriveOfTheSearchIsUpdated)
{
    TaskMachine machine;
    sim::ASMediaBridge& first = machine.plugASMedia(kVid, kPid, "SER0001");
    sim::ASMediaBridge& second = machine.plugASMedia(kVid, kPid, "SER0002");
    const Bytes binary = image();
    const auto task = makeTask(memoryUpdate(binary));
    run(*task);
    EXPECT_EQ(task->getResult(), TaskResult::Success);
    EXPECT_TRUE(first.holdsFirmware(binary));
    EXPECT_TRUE(second.commandLog().empty()) << "the second drive must not be touched";
}

// The 0x2222 drive is plugged first, yet the 0x1111 identity comes first in the config and wins.
TEST(UpdateTaskSearch, TheEarliestConfiguredIdentityWinsOverDiscoveryOrder)
{
    TaskMachine machine;
    sim::ASMediaBridge& later = machine.plugASMedia(kVid, 0x2222, "SER0001");
    sim::ASMediaBridge& earlier = machine.plugASMedia(kVid, 0x1111, "SER0002");
    const Bytes binary = image();
    const auto task = makeTask(memoryUpdate(binary), 5, { { kVid, 0x1111 }, { kVid, 0x2222 } });
    run(*task);
    EXPECT_EQ(task->getResult(), TaskResult::Success);
    EXPECT_TRUE(earlier.holdsFirmware(binary));
    EXPECT_TRUE(later.commandLog().empty());
}

// No drive is plugged, so the run ends with result 2. A start while running and a start after stop
// are both refused.
TEST(UpdateTaskLifecycle, StartsOnlyOnce)
{
    TaskMachine machine;
    const auto task = makeTask(memoryUpdate(image()));
    TaskRecorder recorder(*task);
    ASSERT_TRUE(task->start());
    EXPECT_FALSE(task->start());
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_TRUE(task->stop());
    EXPECT_FALSE(task->start());
    EXPECT_EQ(recorder.events(), (Events { "status 1", "status 2", "result 2", "status 4" }))
        << "a refused start changes nothing and calls nothing back";
    EXPECT_TRUE(task->stop()) << "stop after the end returns at once";
}

// Each refused install has a null function, a null pointer, or both. The recorder's callbacks,
// installed before, must still fire.
TEST(UpdateTaskLifecycle, CallbacksNeedBothFunctionAndPointer)
{
    TaskMachine machine;
    const auto task = makeTask(memoryUpdate(image()));
    TaskRecorder recorder(*task);
    int dummy = 0;
    EXPECT_FALSE(task->installStatusChangedClb(nullptr, &dummy));
    EXPECT_FALSE(task->installResultChangedClb([](void*) {}, nullptr));
    EXPECT_FALSE(task->installErrorCodeChangedClb(nullptr, nullptr));
    ASSERT_TRUE(task->start());
    ASSERT_TRUE(recorder.waitFinished()) << "refused installs keep the callbacks installed before";
    task->stop();
    EXPECT_EQ(recorder.events().back(), "status 4");
}

TEST(UpdateTaskLifecycle, StopAndDestructorWaitForTheWorker)
{
    TaskMachine machine;
    machine.plugASMedia(kVid, kPid, "SER0001");
    const Bytes binary = image();
    // Both the stop path and the destructor path must block until the worker leaves its held
    // Updating callback.
    for (const bool byDestructor : { false, true }) {
        SCOPED_TRACE(byDestructor ? "destructor" : "stop");
        auto task = makeTask(memoryUpdate(binary));
        Gate gate(*task, TaskStatus::Updating);
        ASSERT_TRUE(task->start());
        gate.waitHeld();
        // The task is captured by reference, so in the destructor path task.reset() destroys it on
        // the async thread while the worker is still held.
        std::future<bool> waiter = std::async(std::launch::async, [&task, byDestructor] {
            if (!byDestructor)
                return task->stop();
            task.reset();
            return true;
        });
        EXPECT_TRUE(stillRunningAfter(waiter)) << "returned while the worker was still running";
        gate.release();
        // waiter.get() also rethrows anything raised in the async thread.
        EXPECT_TRUE(waiter.get());
        EXPECT_EQ(gate.last(), TaskStatus::Finished) << "the finished status is published before the wait ends";
    }
}

// A task started from inside another task's status callback, as the application chains two updates.
struct Chain {
    Talvo::IUpdateTask* first;
    Talvo::IUpdateTask* second;
    std::atomic<bool> started { false };
    // This runs on the first task's worker. Once that task reports Finished, it starts the second
    // task from there.
    static void onFirstStatus(void* self)
    {
        auto& c = *static_cast<Chain*>(self);
        if (c.first->getStatus() == TaskStatus::Finished)
            c.started = c.second->start();
    }
};

TEST(UpdateTaskLifecycle, ASecondTaskStartsFromTheFirstTasksCallback)
{
    TaskMachine machine;
    sim::ASMediaBridge& a = machine.plugASMedia(kVid, 0x1111, "SER0001");
    sim::ASMediaBridge& b = machine.plugASMedia(kVid, 0x2222, "SER0002");
    const Bytes binary = image();
    // Each task's config names only its own drive's pid, so each task flashes a different bridge.
    const auto first = makeTask(memoryUpdate(binary), 5, { { kVid, 0x1111 } });
    const auto second = makeTask(memoryUpdate(binary), 5, { { kVid, 0x2222 } });
    Chain chain { first.get(), second.get() };
    first->installStatusChangedClb(&Chain::onFirstStatus, &chain);
    TaskRecorder recorder(*second);
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(recorder.waitFinished());
    first->stop();
    second->stop();
    EXPECT_TRUE(chain.started);
    EXPECT_TRUE(recorder.onCallerThread().empty()) << "the second task's start ran on the first task's worker";
    EXPECT_EQ(recorder.events(), (Events { "status 1", "status 2", "status 3", "error 0", "result 0", "status 4" }));
    EXPECT_TRUE(a.holdsFirmware(binary));
    EXPECT_TRUE(b.holdsFirmware(binary));
}

TEST(UpdateTaskExceptions, AnExceptionInAStepStillFinishesWithResult100)
{
    struct Row {
        const char* where;
        TaskStatus armAt;
        Events events;
    };
    // In each row, armAt is the status at which the next registry call is armed to throw. That
    // places the throw in the search or in the driver's constructor.
    const Row rows[] = {
        { "search", TaskStatus::SearchingDevice, { "status 1", "status 2", "result 100", "status 4" } },
        { "driver constructor", TaskStatus::Updating,
            { "status 1", "status 2", "status 3", "result 100", "status 4" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        TaskMachine machine;
        sim::ASMediaBridge& bridge = machine.plugASMedia(kVid, kPid, "SER0001");
        LogCapture log("update-exception");
        const auto task = makeTask(memoryUpdate(image()));
        // The registry's next lookup throws, as one whose allocation fails does.
        TaskRecorder recorder(*task, [&row](TaskStatus status) {
            if (status == row.armAt)
                platform::registry::throwOnNextMatchingCalls(1);
        });
        ASSERT_TRUE(task->start());
        // stop returns true only after the worker has finished.
        ASSERT_TRUE(task->stop());
        // This disarms any throw still pending, so it cannot reach the next row.
        platform::registry::throwOnNextMatchingCalls(0);
        EXPECT_EQ(recorder.events(), row.events);
        EXPECT_EQ(task->getResult(), TaskResult::OtherError);
        EXPECT_EQ(task->errorCode(), ChipUpdateErrorType::NoError);
        EXPECT_TRUE(bridge.flashedImage().empty());
        // The throw is a std::bad_alloc, and the task logs it.
        EXPECT_NE(log.text().find("exception: std::bad_alloc"), std::string::npos);
    }
}

// With no room for a thread's stack the task cannot get its worker; it must still finish, at once.
// Runs in a child process; its exit code tells what went wrong.
[[noreturn]] void startWithoutRoomForAThread()
{
    const auto task = makeTask(nlohmann::json::object());
    TaskRecorder recorder(*task);
    // The first field of /proc/self/statm is the process's total virtual size in pages. Exit codes
    // 2 and 3 mark which setup step failed.
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1)
        std::_Exit(2);
    std::fclose(statm);
    // The limit is the current address space plus 2 MiB (2u << 20). For example, 10000 pages of
    // 4096 bytes give 40960000 + 2097152 bytes, so a thread stack larger than the 2 MiB left
    // cannot be mapped.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit limit { room, room };
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    // start must return false when no worker can be made. Exit code 4 marks a start that
    // succeeded.
    if (task->start())
        std::_Exit(4);
    // Success needs the exact event sequence, plus both statuses seen on the caller's own thread,
    // since no worker ever ran.
    const bool finished = task->getStatus() == TaskStatus::Finished && task->getResult() == TaskResult::OtherError
        && recorder.events() == Events { "status 1", "result 100", "status 4" }
        && recorder.onCallerThread() == Events { "status 1", "status 4" };
    std::_Exit(finished ? 0 : 1);
}

TEST(UpdateTaskExceptionsDeathTest, StartWithoutAWorkerFinishesOnTheCallersThread)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // With the sanitizers, the address-space limit would fail for reasons other than the thread
    // stack.
    GTEST_SKIP() << "the sanitizers map memory of their own for every thread";
#endif
    // The threadsafe style re-runs the test binary for the child, so the address-space limit
    // applies only in that child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "");
}
