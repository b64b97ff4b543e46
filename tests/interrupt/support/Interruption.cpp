#include "Interruption.h"

#include "Clock.h"
#include "LogCapture.h"
#include "Logging.h"
#include "TaskRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

std::string describe(const Interruption& at)
{
    static const char* const kCuts[] = { "unplugged before", "unplugged after", "failed" };
    return std::string(kCuts[static_cast<int>(at.cut)]) + " command " + std::to_string(at.position);
}

std::vector<Interruption> interruptionsOf(int count, int most)
{
    std::vector<int> positions;
    if (count <= most) {
        for (int i = 0; i < count; ++i)
            positions.push_back(i);
    } else {
        for (int i = 0; i < most; ++i)
            positions.push_back(static_cast<int>(static_cast<long long>(i) * (count - 1) / (most - 1)));
    }
    std::vector<Interruption> all;
    for (const int position : positions)
        for (const Cut cut : { Cut::UnplugBefore, Cut::UnplugAfter, Cut::Fail })
            all.push_back({ position, cut });
    return all;
}

InterruptingBridge::InterruptingBridge(
    std::shared_ptr<sim::ScsiBridgeModel> chip, std::optional<Interruption> at, std::function<void()> unplug)
    : m_chip(std::move(chip))
    , m_at(at)
    , m_unplug(std::move(unplug))
{
}

sim::ScsiReply InterruptingBridge::execute(const sim::ScsiCommand& command)
{
    int position = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        position = m_commands++;
    }
    if (!m_at || m_at->position != position)
        return m_chip->execute(command);
    // What the host sees of a command whose device went away or failed it: no status of the chip's own.
    const sim::ScsiReply lost = sim::ScsiReply::checkCondition(0x04, 0x44, 0x00);
    if (m_at->cut == Cut::UnplugAfter)
        m_chip->execute(command);
    if (m_at->cut != Cut::Fail)
        m_unplug();
    return lost;
}

int InterruptingBridge::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

TaskRun runToEnd(Talvo::IUpdateTask& task)
{
    TaskRun run;
    TaskRecorder recorder(task);
    const auto begin = Talvo::Clock::steadyNow();
    EXPECT_TRUE(task.start());
    run.finished = recorder.waitFinished();
    run.took = Talvo::Clock::steadyNow() - begin;
    task.stop();
    run.result = task.getResult();
    return run;
}

namespace {

using namespace std::chrono_literals;

// The clock runs faster for waiting, not for working: each real second of work on a loaded machine counts as
// clockFactor seconds. An instrumented build works several times slower, so its clock runs slower too.
#ifdef QUENLOW_INSTRUMENTED
constexpr double kInstrumentedSlowdown = 5;
#else
constexpr double kInstrumentedSlowdown = 1;
#endif

double clockFactorOf(const Family& family)
{
    return family.clockFactor >= 50 ? family.clockFactor / kInstrumentedSlowdown : family.clockFactor;
}

// How long a loaded machine may hold a run's threads back in all, in real time: the clock on which a cut
// run's length is judged runs slowly enough that the family's bound stands for this much real time.
constexpr std::chrono::seconds kPauses = 5s;

double judgingFactorOf(const Family& family)
{
    const double factor = std::chrono::duration<double>(family.bound) / kPauses;
    return std::clamp(factor, 1.0, clockFactorOf(family));
}

// Which of the cut positions this process takes: the range `part` of `parts` ranges of equal length, named
// by QUENLOW_CUT_PART as "part/parts" (counted from 1), so that a long table runs as several tests side by
// side. Without it, every position.
std::pair<std::size_t, std::size_t> partOf(std::size_t positions)
{
    const char* named = std::getenv("QUENLOW_CUT_PART");
    if (!named || !*named)
        return { 0, positions };
    std::size_t part = 0;
    std::size_t parts = 0;
    char end = 0;
    if (std::sscanf(named, "%zu/%zu%c", &part, &parts, &end) != 2 || part < 1 || part > parts) {
        ADD_FAILURE() << "QUENLOW_CUT_PART is not a part of parts: " << named;
        return { 0, 0 };
    }
    return { (part - 1) * positions / parts, part * positions / parts };
}

// What the engine logs of a wait that ran out, where it says so: a DFU device busy past the wait for its
// status. No task's result or error code tells a wait that ran out: that download fails as a refused
// request's does.
constexpr const char* kWaitsRanOut[] = { "still busy after" };

// The run with its log read for a wait that ran out.
TaskRun runLogged(Talvo::IUpdateTask& task)
{
    LogCapture capture("reconnected");
    const std::string path = Talvo::Logging::logFilePath();
    TaskRun run = runToEnd(task);
    const std::string log = capture.text();
    std::remove(path.c_str());
    run.waitRanOut = std::any_of(std::begin(kWaitsRanOut), std::end(kWaitsRanOut),
        [&log](const char* line) { return log.find(line) != std::string::npos; });
    return run;
}

// One run cut as `at` says, then the update over the reconnected device; `took`: how long the cut run
// lasted on the clock; `mayBeLoad`: the update after the reconnect failed on a device that can be updated
// when a wait ran out (or may have, unsaid), a failure only a `final` run reports, since on a fast clock a
// busy machine alone can hold a command past its time-out. Any other failure of that update is reported at
// once.
void cutAndUpdateAgain(
    const Family& family, const Interruption& at, bool final, std::chrono::nanoseconds& took, bool& mayBeLoad)
{
    mayBeLoad = false;
    const auto device = family.plug(at);
    {
        const auto task = family.makeTask();
        const TaskRun run = runToEnd(*task);
        ASSERT_TRUE(run.finished) << "the run hangs";
        took = run.took;
        if (run.result == Talvo::TaskResult::Success) {
            EXPECT_TRUE(device->holdsImage()) << "success reported without the whole image";
        }
    }
    device->reconnect();
    const auto task = family.makeTask();
    const TaskRun again = family.waitsLogged ? runLogged(*task) : runToEnd(*task);
    ASSERT_TRUE(again.finished) << "the run after the reconnect hangs";
    if (!device->updatable()) {
        EXPECT_NE(again.result, Talvo::TaskResult::Success);
        return;
    }
    if (again.result == Talvo::TaskResult::Success) {
        EXPECT_TRUE(device->holdsImage());
        return;
    }
    mayBeLoad = again.waitRanOut || !family.waitsLogged;
    EXPECT_TRUE(mayBeLoad && !final) << "the update after the reconnect failed"
                                     << (again.waitRanOut ? " when a wait ran out" : "");
}

} // namespace

void interruptEveryCommand(const Family& family)
{
    const Talvo::ScopedClockFactor fast(clockFactorOf(family));
    int count = 0;
    // A cut run may last the family's bound beyond what a whole run lasts on this machine.
    std::chrono::steady_clock::duration bound = family.bound;
    {
        const auto device = family.plug(std::nullopt);
        const auto task = family.makeTask();
        const TaskRun run = runToEnd(*task);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.result, Talvo::TaskResult::Success);
        ASSERT_TRUE(device->holdsImage());
        count = device->commands();
        bound += run.took;
    }
    ASSERT_GT(count, 0);
    ::testing::Test::RecordProperty("positions", count);
    const std::vector<Interruption> cuts = interruptionsOf(count, family.positions);
    constexpr std::size_t kCutsAPosition = 3;
    const auto [first, last] = partOf(cuts.size() / kCutsAPosition);
    for (std::size_t i = first * kCutsAPosition; i < last * kCutsAPosition; ++i) {
        const Interruption& at = cuts[i];
        SCOPED_TRACE(describe(at));
        std::chrono::nanoseconds took {};
        bool mayBeLoad = false;
        cutAndUpdateAgain(family, at, false, took, mayBeLoad);
        if (::testing::Test::HasFatalFailure())
            return;
        if (!mayBeLoad && took <= bound)
            continue;
        // The fast clock counts each pause of a loaded machine many times over, and a run shorter on it is
        // shorter on every slower one: only a run over the bound, or an update after it whose wait ran out, is
        // judged again, on the slow clock, where a run waiting longer than the family's timeouts stays over it,
        // an update that cannot succeed still fails, and a loaded machine does not bring either about.
        using Seconds = std::chrono::duration<double>;
        const Seconds fastTook = took;
        {
            const Talvo::ScopedClockFactor judging(judgingFactorOf(family));
            bool loadWhenJudged = false;
            cutAndUpdateAgain(family, at, true, took, loadWhenJudged);
        }
        if (::testing::Test::HasFatalFailure())
            return;
        std::printf("%s: %.1f s of clock at %g times real time (bound %.1f s)%s; %.1f s at %g times\n",
            describe(at).c_str(), fastTook.count(), clockFactorOf(family), Seconds(bound).count(),
            mayBeLoad ? ", the update after it failed" : "", Seconds(took).count(), judgingFactorOf(family));
        ASSERT_LE(Seconds(took).count(), Seconds(bound).count()) << "the cut run outlasts its family's timeouts";
    }
}
