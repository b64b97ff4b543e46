/*
 * Hands each event straight to the worker pool as one POST request, built with the configured
 * client and hardware ids, and returns 1 without waiting for an answer; nothing is stored, so
 * flushing is refused.
 */
#include "AsReceivedProcessor.h"

#include "TelemetryConstants.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"

namespace Telemetry {

AsReceivedProcessor* AsReceivedProcessor::getInstance()
{
    return processorInstance<AsReceivedProcessor>();
}

AsReceivedProcessor::AsReceivedProcessor()
{
    pool.start(properties[kNumThreads].asInt());
}

int AsReceivedProcessor::processEvent(std::string requestType, TelemetryEvent event)
{
    // The stream flag is read once so the body and the request agree on one format.
    const bool stream = isUsingKinesis();
    std::string body = buildRequestBody(
        event, properties[kClientId].asString(), properties[kHardwareId].asString(), requestType, stream);
    // The result is never looked at.
    pool.enqueue(&sendPostRequest, requestType, std::move(body), properties[kEnvironment].asString(), stream);
    return 1;
}

void AsReceivedProcessor::flushDB()
{
    throw std::string("flushDB functionality is not supported for AsReceivedProcessor. Set the Processor mode to one "
                      "of the Batched Processor");
}

} // namespace Telemetry
