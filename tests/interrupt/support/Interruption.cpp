#include "Interruption.h"

#include "Clock.h"
#include "TaskRecorder.h"

#include <gtest/gtest.h>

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
    for (const Interruption& at : interruptionsOf(count, family.positions)) {
        SCOPED_TRACE(describe(at));
        const auto device = family.plug(at);
        {
            const auto task = family.makeTask();
            const TaskRun run = runToEnd(*task);
            ASSERT_TRUE(run.finished) << "the run hangs";
            EXPECT_LE(run.took, bound);
            if (run.result == Talvo::TaskResult::Success) {
                EXPECT_TRUE(device->holdsImage()) << "success reported without the whole image";
            }
        }
        device->reconnect();
        const auto task = family.makeTask();
        const TaskRun again = runToEnd(*task);
        ASSERT_TRUE(again.finished) << "the run after the reconnect hangs";
        if (!device->updatable()) {
            EXPECT_NE(again.result, Talvo::TaskResult::Success);
            continue;
        }
        EXPECT_EQ(again.result, Talvo::TaskResult::Success);
        EXPECT_TRUE(device->holdsImage());
    }
}
