#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <json/json.h>

#include "TelemetryEvent.h"

namespace Telemetry {

class Processor;

// The one client of the process: the configuration properties and the processor they choose.
//
// Configuration errors are raised to the caller, never caught here:
//   - the constructor: a C string, "Client Id is empty", "Hardware Id is empty" or "Empty requestType.";
//   - setup: std::out_of_range for a configuration key that has no rule (the keys after it in ascending
//     order are then not applied and the processor is not chosen), and the C string "Database directory
//     field is required but found empty/invalid. Please provide value to database directory field in
//     configuration." when no database directory results (the stream flag and the processor then stay).
class TelemetryClient {
public:
    TelemetryClient(std::string clientId, std::string hardwareId, std::string requestType);
    ~TelemetryClient();
    TelemetryClient(const TelemetryClient&) = delete;
    TelemetryClient& operator=(const TelemetryClient&) = delete;

    // Creates the client on the first call; every call applies `config` to it.
    static void init(std::string clientId, std::string hardwareId, std::string requestType, Json::Value& config);
    static TelemetryClient* getInstance();

    void setup(Json::Value& config);

    // A copy: the properties may be replaced by a later set-up on another thread.
    Json::Value getProperties() const;

    // 0 when disabled by configuration, -1 for an empty payload, else the processor's result.
    int sendEvent(const std::string& requestType, TelemetryEvent& event);
    void flushDB();

private:
    static std::atomic<TelemetryClient*> client;

    mutable std::mutex propertiesMutex;
    Json::Value properties;
    std::mutex setupMutex; // one set-up at a time
    std::atomic<Processor*> processor { nullptr };
};

} // namespace Telemetry
