/*
 * Stores each incoming event in a local store and uploads the waiting rows in batches once their
 * count reaches the configured threshold. The constructor opens the store and, only if that works,
 * starts the worker pool and a one-thread scheduler, uploads what earlier runs left and queues a
 * first size check. After each stored event, processEvent queues another check on the scheduler
 * thread, so checks run one after another.
 */
#include "VolumeBatchedProcessor.h"

#include "DeleteFailedEventTask.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"

namespace Telemetry {

bool VolumeBatchedProcessor::isDbOpen = false;

VolumeBatchedProcessor* VolumeBatchedProcessor::getInstance()
{
    // The predicate reads isDbOpen, which the constructor sets from the result of opening the
    // store.
    return processorInstance<VolumeBatchedProcessor>([] { return isDbOpen; });
}

VolumeBatchedProcessor::VolumeBatchedProcessor()
{
    isDbOpen = openStore(database);
    // Without a store no pool or scheduler starts, so nothing is ever enqueued.
    if (!isDbOpen)
        return;
    pool.start(properties[kNumThreads].asInt());
    schedulerPool.start(1);
    // Everything left by earlier runs goes before the constructor returns; a failing pass must not stop the
    // set-up, whose caller expects only configuration errors.
    runGuarded("flushDB", [this] { flushDB(); });
    schedulerPool.enqueue([this] { runGuarded("checkBatchSize", [this] { checkBatchSize(); }); });
    DeleteFailedEventTask::getInstance()->runTask();
}

int VolumeBatchedProcessor::processEvent(std::string requestType, TelemetryEvent event)
{
    storeEvent(*database, requestType, event);
    schedulerPool.enqueue([this] { runGuarded("checkBatchSize", [this] { checkBatchSize(); }); });
    return 1;
}

void VolumeBatchedProcessor::checkBatchSize()
{
    // Only rows still not processed count, so rows already being uploaded do not trigger a second
    // batch.
    if (database->count(kStatusNotProcessed) >= properties[kVolumeBatchThreshold].asInt())
        sendBatchedEvents();
}

void VolumeBatchedProcessor::flushDB()
{
    flushWithDeadline(properties[kVolumeBatchThreshold].asInt(), database, &sentBatches);
}

bool VolumeBatchedProcessor::sendBatchedEvents()
{
    processBatchedEvents(properties[kVolumeBatchThreshold].asInt(), database, &sentBatches);
    return true;
}

} // namespace Telemetry
