/*
 * Sends telemetry events one by one instead of in batches. processEvent hands each event to a
 * single-thread scheduler pool. There, sendWithResends collects finished earlier sends, resubmits
 * the events whose send returned 0, and queues the new event to the worker pool. pendingSends is
 * read and changed only inside sendWithResends, which runs only on that one scheduler thread.
 */
#include "AsCapableProcessor.h"

#include "TelemetryConstants.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"

namespace Telemetry {

AsCapableProcessor* AsCapableProcessor::getInstance()
{
    return processorInstance<AsCapableProcessor>();
}

// queueSize caps how many earlier events are resent with each new one; the worker count also comes
// from properties.
AsCapableProcessor::AsCapableProcessor()
    : queueSize(properties[kAsCapableQueueSize].asInt())
{
    pool.start(properties[kNumThreads].asInt());
    schedulerPool.start(1);
}

int AsCapableProcessor::processEvent(std::string requestType, TelemetryEvent event)
{
    // processEvent returns 1 at once; the send, and any error it raises, happen later on the
    // scheduler thread inside runGuarded.
    schedulerPool.enqueue([this, requestType = std::move(requestType), event = std::move(event)] {
        runGuarded("processEvent", [&] { sendWithResends(requestType, event); });
    });
    return 1;
}

void AsCapableProcessor::sendWithResends(const std::string& requestType, const TelemetryEvent& event)
{
    const std::string clientId = properties[kClientId].asString();
    const std::string hardwareId = properties[kHardwareId].asString();
    const std::string environment = properties[kEnvironment].asString();

    std::deque<TelemetryEvent> resend;
    // Sends still running stay for a later call, and each finished one is removed; only a result
    // of 0 puts its event back for resending.
    for (auto it = pendingSends.begin(); it != pendingSends.end();) {
        if (it->first.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        long result = 0;
        try {
            result = it->first.get();
        } catch (const std::future_error&) {
            result = -1; // never made: the pool has stopped
        }
        if (result == 0) {
            // The cap is checked before each push, so at most queueSize retried events remain
            // (always at least one), plus the new event. With queueSize 3 and five failed sends,
            // the two oldest are dropped.
            if (!resend.empty() && resend.size() >= static_cast<size_t>(queueSize))
                resend.pop_front();
            resend.push_back(std::move(it->second));
        }
        it = pendingSends.erase(it);
    }
    resend.push_back(event);

    // The stream choice is made once for the whole batch.
    const bool stream = isUsingKinesis();
    for (TelemetryEvent& e : resend) {
        std::string body = buildRequestBody(e, clientId, hardwareId, requestType, stream);
        pendingSends.emplace_back(
            pool.enqueue(&sendPostRequest, requestType, std::move(body), environment, stream), std::move(e));
    }
}

// Always throws a std::string, since this processor keeps no store to flush.
void AsCapableProcessor::flushDB()
{
    throw std::string("flushDB functionality is not supported for AsCapableProcessor. Set the Processor mode to one "
                      "of the Batched Processor");
}

} // namespace Telemetry
