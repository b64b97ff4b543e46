#include "DeleteFailedEventTask.h"

#include <atomic>

#include "DBUtils.h"
#include "TelemetryClient.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"

namespace Telemetry {

namespace {

std::mutex& instanceMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

DeleteFailedEventTask* instance = nullptr;

} // namespace

DeleteFailedEventTask* DeleteFailedEventTask::getInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instance)
        instance = new DeleteFailedEventTask;
    return instance;
}

DeleteFailedEventTask::DeleteFailedEventTask()
    : database(std::make_shared<TelemetryClientDatabase>())
{
    if (TelemetryClient* client = TelemetryClient::getInstance())
        properties = client->getProperties();
    try {
        database->Open(getDatabaseFilePath(properties[kRequestType].asString()));
    } catch (const std::string& error) {
        // Made right after the processor opened the same file; a closed store only makes the runs find nothing.
        TelemLogError("DeleteFailedEventTask | DeleteFailedEventTask | %s", error.c_str());
    }
    sendPool.start(properties[kNumThreads].asInt());
    schedulerPool.start(1);
}

void DeleteFailedEventTask::runTask()
{
    const int interval = properties[kRetryFailedInterval].asInt();
    schedulerPool.enqueue([this, interval] {
        if (interval > 0 && !schedulerPool.sleepFor(std::chrono::milliseconds(interval)))
            return;
        // A failing run must not end the schedule.
        try {
            deleteEvents();
        } catch (const std::exception& e) {
            TelemLogError("DeleteFailedEventTask | runTask | Error occured. Exception: %s", e.what());
        } catch (...) {
            TelemLogError("DeleteFailedEventTask | runTask | Error occured.");
        }
        runTask();
    });
}

void DeleteFailedEventTask::deleteEvents()
{
    const int limit = properties[kRetryFailedThreshold].asInt();
    for (bool stream : { false, true }) {
        std::vector<Event> rows;
        {
            // Rows whose try is still queued or running are not taken again.
            std::lock_guard<std::mutex> lock(inFlightMutex);
            for (Event& row : database->fetch(kStatusFailed, limit + static_cast<int>(inFlight.size()), stream)) {
                if (rows.size() < static_cast<size_t>(limit) && !inFlight.count({ stream, row.id }))
                    rows.push_back(std::move(row));
            }
        }
        if (rows.empty())
            continue;
        TelemLogDebug("DeleteFailedEventTask | deleteEvents | deleting '%d' events after processing",
            static_cast<int>(rows.size()));
        processFailedEvents(std::move(rows), stream);
    }
}

void DeleteFailedEventTask::rowTried(const Event& row, bool stream)
{
    database->deleteEvents({ row }, stream);
    DBUtils::deleteEventsInRetryCountMap({ row }, stream);
    std::lock_guard<std::mutex> lock(inFlightMutex);
    inFlight.erase({ stream, row.id });
}

void DeleteFailedEventTask::processFailedEvents(std::vector<Event> rows, bool stream)
{
    const std::string clientId = properties[kClientId].asString();
    const std::string hardwareId = properties[kHardwareId].asString();
    const std::string environment = properties[kEnvironment].asString();
    for (const Event& row : rows) {
        std::vector<std::string> bodies;
        const Json::Value payload = parseJson(row.payload);
        try {
            if (stream) {
                // A row that holds no event object (not JSON, or not an object) has nothing to send.
                if (payload.isObject())
                    bodies.push_back(buildRequestBody(
                        TelemetryEvent(payload, Json::Value()), clientId, hardwareId, row.request_type, true));
            } else {
                for (const Json::Value& element : payload)
                    bodies.push_back(buildRequestBody(
                        TelemetryEvent(element, Json::Value()), clientId, hardwareId, row.request_type, false));
            }
        } catch (const std::exception& e) {
            // A row that cannot become a request must not stop the rows after it.
            TelemLogError(
                "DeleteFailedEventTask | processFailedEvents | row %d cannot be sent. Exception: %s", row.id, e.what());
            bodies.clear();
        }
        if (bodies.empty()) {
            rowTried(row, stream); // nothing to send: its one try is over
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(inFlightMutex);
            inFlight.insert({ stream, row.id });
        }
        // The row goes once the last of its requests has been made, whatever the answer.
        auto left = std::make_shared<std::atomic<int>>(static_cast<int>(bodies.size()));
        for (std::string& body : bodies) {
            sendPool.enqueue(
                [this, row, stream, left, requestType = row.request_type, body = std::move(body), environment] {
                    sendPostRequest(requestType, body, environment, stream);
                    if (left->fetch_sub(1) == 1)
                        rowTried(row, stream);
                });
        }
    }
}

} // namespace Telemetry
