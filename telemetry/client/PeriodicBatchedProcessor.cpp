/*
 * Stores each event and uploads the stored rows in batches on a single scheduler thread, waiting
 * one interval between the end of one pass and the start of the next. Construction opens the
 * store. Only if it opened does construction flush earlier rows, start the schedule and start the
 * failed-row cleanup.
 */
#include "PeriodicBatchedProcessor.h"

#include "DeleteFailedEventTask.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"

namespace Telemetry {

// getInstance passes this flag as the test of whether a built instance can be used.
bool PeriodicBatchedProcessor::isDbOpen = false;

PeriodicBatchedProcessor* PeriodicBatchedProcessor::getInstance()
{
    return processorInstance<PeriodicBatchedProcessor>([] { return isDbOpen; });
}

PeriodicBatchedProcessor::PeriodicBatchedProcessor()
{
    isDbOpen = openStore(database);
    if (!isDbOpen)
        return;
    interval = properties[kPeriodicInterval].asInt();
    pool.start(properties[kNumThreads].asInt());
    schedulerPool.start(1);
    // Everything left by earlier runs goes before the constructor returns; a failing pass must not stop the
    // set-up, whose caller expects only configuration errors.
    runGuarded("flushDB", [this] { flushDB(); });
    scheduleNext();
    DeleteFailedEventTask::getInstance()->runTask();
}

void PeriodicBatchedProcessor::scheduleNext()
{
    schedulerPool.enqueue([this] {
        // With an interval of 0 or less the wait is skipped and passes run back to back; a sleep
        // that sleepFor reports as cut short ends the chain without a pass.
        if (interval > 0 && !schedulerPool.sleepFor(std::chrono::milliseconds(interval)))
            return;
        runGuarded("sendBatchedEvents", [this] { sendBatchedEvents(); });
        scheduleNext();
    });
}

int PeriodicBatchedProcessor::processEvent(std::string requestType, TelemetryEvent event)
{
    storeEvent(*database, requestType, event);
    return 1;
}

void PeriodicBatchedProcessor::flushDB()
{
    flushWithDeadline(properties[kBatchedEventSize].asInt(), database, &sentBatches);
}

bool PeriodicBatchedProcessor::sendBatchedEvents()
{
    processBatchedEvents(properties[kBatchedEventSize].asInt(), database, &sentBatches);
    return true;
}

} // namespace Telemetry
