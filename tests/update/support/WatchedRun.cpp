/*
 * Runs a task while a sampler thread reads its block count, progress and status in a tight loop.
 * The results go into a WatchedRun. The sampler stops only after the recorder has seen Finished
 * and is joined before stop().
 */
#include "WatchedRun.h"

#include "TaskRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

WatchedRun runWatched(Talvo::IUpdateTask& task, const std::function<int()>& blocks, int totalBlocks)
{
    WatchedRun run;
    TaskRecorder recorder(task);
    std::atomic<bool> done { false };
    std::thread sampler([&] {
        while (!done) {
            // In this order: the blocks counted were down before the progress was read, and the status read
            // last is no earlier than the one the progress came from.
            const int written = blocks();
            const float progress = task.getProgress();
            const Talvo::TaskStatus status = task.getStatus();
            // Any non-zero progress seen before Finished marks the run wrong.
            if (status != Talvo::TaskStatus::Finished && progress != 0.0f)
                run.progressRight = false;
            // Only a sample strictly between the first and last block counts, e.g. 3 of 10.
            if (status == Talvo::TaskStatus::Updating && written > 0 && written < totalBlocks)
                run.sawDownload = true;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(task.start());
    const bool finished = recorder.waitFinished();
    // The sampler is joined here, while the task and recorder are still alive.
    done = true;
    sampler.join();
    EXPECT_TRUE(finished) << "the task did not finish";
    EXPECT_TRUE(task.stop());
    EXPECT_TRUE(recorder.progressAlwaysRight());
    run.events = recorder.events();
    return run;
}

int dataBlocksOf(const std::shared_ptr<sim::Stm32DfuDevice>& device)
{
    if (!device)
        return 0;
    int count = 0;
    for (const sim::Stm32DfuDevice::Request& request : device->requests())
        if (request.request == 1 && request.value >= 2)
            ++count;
    return count;
}
