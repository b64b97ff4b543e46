/*
 * Holds the process-wide telemetry client. `init` creates it once under a mutex and then, on every
 * call, runs `setup`. `setup` merges a configuration object into the default properties, validates
 * each key, publishes the result and picks a processor from the processor mode. `sendEvent` checks
 * the enabled flag and the payload, and in stream mode also the request type and each element,
 * before handing a copy of the event to the current processor; `flushDB` forwards only to a
 * batched one. The properties have their own mutex and the processor pointer is atomic, so sends
 * can run while a set-up is underway on another thread.
 */
#include "TelemetryClient.h"

#include "AsCapableProcessor.h"
#include "AsReceivedProcessor.h"
#include "ConfigCheckUtility.h"
#include "PeriodicBatchedProcessor.h"
#include "TelemetryConstants.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"
#include "VolumeBatchedProcessor.h"

namespace Telemetry {

// Null until the first successful `init`; it is cleared only by the destructor of the instance it
// points to.
std::atomic<TelemetryClient*> TelemetryClient::client { nullptr };

namespace {

std::mutex& creationMutex()
{
    // Allocated and never freed, so the mutex is never destroyed and stays usable for every later
    // `init`.
    static std::mutex* m = new std::mutex;
    return *m;
}

} // namespace

// An empty identifier throws before the object exists, so `init` stores nothing and a later call
// can try again; the other properties start at defaults that `setup` overwrites key by key.
TelemetryClient::TelemetryClient(std::string clientId, std::string hardwareId, std::string requestType)
{
    if (clientId.empty())
        throw "Client Id is empty";
    if (hardwareId.empty())
        throw "Hardware Id is empty";
    if (requestType.empty())
        throw "Empty requestType.";
    properties[kClientId] = clientId;
    properties[kHardwareId] = hardwareId;
    properties[kRequestType] = requestType;
    properties[kLogLevel] = kDefaultLogLevel;
    properties[kLogFileCountMax] = kDefaultLogFileCountMax;
    properties[kLogFileSizeMax] = kDefaultLogFileSizeMax;
    properties[kEnabled] = true;
    properties[kEnvironment] = kDefaultEnvironment;
    properties[kSendOverCellular] = true;
    properties[kProcessorMode] = kDefaultProcessorMode;
    properties[kAsCapableQueueSize] = 500;
    properties[kBatchedEventSize] = 100;
    properties[kPeriodicInterval] = 900000;
    properties[kVolumeBatchThreshold] = 100;
    properties[kNetworkRetryMax] = 3;
    properties[kNetworkRetryFactor] = 1.5;
    properties[kFileRetryMax] = kDefaultFileRetryMax;
    properties[kRetryFailedInterval] = 600000;
    properties[kRetryFailedThreshold] = 100;
    properties[kEventRetryMax] = 5;
    properties[kNumThreads] = 4;
    properties[kKinesis] = false;
    // Left empty so that `setup` throws unless the configuration supplies a directory.
    properties[kDatabaseDirectoryPath] = kEmptyText;
}

TelemetryClient::~TelemetryClient()
{
    // `compare_exchange_strong` needs an lvalue for the expected value; the global pointer is
    // cleared only if it still names this object.
    TelemetryClient* self = this;
    client.compare_exchange_strong(self, nullptr);
}

void TelemetryClient::init(std::string clientId, std::string hardwareId, std::string requestType, Json::Value& config)
{
    TelemetryClient* existing = nullptr;
    {
        // Checking and storing under the one mutex keeps two racing first calls from creating two
        // clients.
        std::lock_guard<std::mutex> lock(creationMutex());
        existing = client.load();
        if (existing) {
            TelemLogInfo("TelemetryClient | init | Telemetry client has already been initialized, skipping "
                         "initialization attempt.");
        } else {
            // Only the first call's identifiers are used; a later call contributes only its
            // configuration.
            existing = new TelemetryClient(std::move(clientId), std::move(hardwareId), std::move(requestType));
            client.store(existing);
        }
    }
    // Runs outside the creation lock, so an error from `setup` reaches the caller with the client
    // already stored.
    existing->setup(config);
}

TelemetryClient* TelemetryClient::getInstance()
{
    return client.load();
}

Json::Value TelemetryClient::getProperties() const
{
    std::lock_guard<std::mutex> lock(propertiesMutex);
    return properties;
}

void TelemetryClient::setup(Json::Value& config)
{
    std::lock_guard<std::mutex> setupLock(setupMutex);
    ConfigCheckUtility check;
    // Merged into a copy and published whole, so a reader on another thread never sees half a set-up.
    Json::Value merged = getProperties();
    const auto publish = [this, &merged]() {
        std::lock_guard<std::mutex> lock(propertiesMutex);
        properties = merged;
    };
    if (config.isObject()) {
        try {
            // Keys are merged one at a time in the order `getMemberNames` returns them, and each
            // is validated against the merged object that already holds it.
            for (const std::string& key : config.getMemberNames()) {
                merged[key] = config[key];
                check.validateProperty(key, merged);
            }
        } catch (...) {
            // A key with no rule throws; the keys merged before it are still published, and the
            // ones after it are not applied.
            publish();
            throw;
        }
    }
    publish();

    // Read after publishing, so with a missing or non-string directory the new properties are
    // already visible when the throw happens, and the processor stays as it was.
    const Json::Value& directory = merged[kDatabaseDirectoryPath];
    setDatabaseDirectoryPath(directory.isString() ? directory.asString() : std::string());
    if (getDatabaseDirectoryPath().empty())
        throw "Database directory field is required but found empty/invalid. Please provide value to database "
              "directory field in configuration.";
    setUsingKinesis(merged[kKinesis].asBool());

    const std::string mode = merged[kProcessorMode].asString();
    Processor* chosen = nullptr;
    // An unknown mode text is logged and falls back to the periodic batched processor.
    if (mode == kModeAsReceived) {
        chosen = AsReceivedProcessor::getInstance();
    } else if (mode == kModeAsCapable) {
        chosen = AsCapableProcessor::getInstance();
    } else if (mode == kModeVolumeBatched) {
        chosen = VolumeBatchedProcessor::getInstance();
    } else if (mode == kModePeriodicBatched) {
        chosen = PeriodicBatchedProcessor::getInstance();
    } else {
        TelemLogInfo(
            "TelemetryClient | setup | Didn't match processor, going with default of PeriodicBatchedProcessor.");
        chosen = PeriodicBatchedProcessor::getInstance();
    }
    // Covers a `getInstance` that returned null for the chosen mode.
    if (!chosen) {
        chosen = AsCapableProcessor::getInstance();
        TelemLogInfo("TelemetryClient | Setup | Setting default Processor to AsCapable");
    }
    processor.store(chosen);
}

int TelemetryClient::sendEvent(const std::string& requestType, TelemetryEvent& event)
{
    bool enabled = true;
    {
        std::lock_guard<std::mutex> lock(propertiesMutex);
        // Read under the mutex because a concurrent `setup` may replace the whole properties
        // object.
        enabled = properties[kEnabled].asBool();
    }
    if (!enabled) {
        TelemLogInfo("Telemetry client disabled by configuration.  Event not processed.");
        return 0;
    }
    // Refused when the payload is null, serialises to an empty text, or has no members or
    // elements.
    if (event.payload.isNull() || jsonToString(event.payload).empty() || event.payload.empty()) {
        TelemLogInfo("Payload is empty, ignoring the event.");
        return -1;
    }
    if (isUsingKinesis()) {
        // The request type names the upload's address; one that cannot stay a single segment of it would be
        // refused at every try, or go to another address.
        if (!isAddressSegment(requestType)) {
            TelemLogError("TelemetryClient | sendEvent | The request type cannot be one segment of the upload's "
                          "address. Event not processed.");
            return -1;
        }
        // Each element becomes one stored row and one element of a request, which only an object can be.
        for (const Json::Value& element : event.payload) {
            if (!element.isObject()) {
                TelemLogError("TelemetryClient | sendEvent | A payload element is not an object. Event not processed.");
                return -1;
            }
        }
    }
    Processor* current = processor.load();
    if (!current) {
        // Only when every set-up so far was refused.
        TelemLogError("TelemetryClient | sendEvent | No processor in use. Event not processed.");
        return -1;
    }
    // The processor receives its own copy of the event.
    return current->processEvent(requestType, TelemetryEvent(event));
}

void TelemetryClient::flushDB()
{
    TelemLogInfo("TelemetryClient | flushDB | flushing the telemetry DB, processing all the data in the DB at once");
    const std::string mode = getProperties()[kProcessorMode].asString();
    Processor* current = processor.load();
    const bool batched
        = dynamic_cast<PeriodicBatchedProcessor*>(current) || dynamic_cast<VolumeBatchedProcessor*>(current);
    // Both tests are needed: a set-up that threw after publishing can leave the mode text naming
    // one processor while the previous processor is still in use.
    if ((mode == kModePeriodicBatched || mode == kModeVolumeBatched) && batched)
        current->flushDB();
    else
        TelemLogInfo("Flush DB is available only for batched processor");
}

} // namespace Telemetry
