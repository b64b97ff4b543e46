#include "VolumeBatchedProcessor.h"

#include "DeleteFailedEventTask.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"

namespace Telemetry {

bool VolumeBatchedProcessor::isDbOpen = false;

VolumeBatchedProcessor* VolumeBatchedProcessor::getInstance()
{
    return processorInstance<VolumeBatchedProcessor>([] { return isDbOpen; });
}

VolumeBatchedProcessor::VolumeBatchedProcessor()
{
    isDbOpen = openStore(database);
    if (!isDbOpen)
        return;
    pool.start(properties[kNumThreads].asInt());
    schedulerPool.start(1);
    flushDB(); // everything left by earlier runs goes before the constructor returns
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
