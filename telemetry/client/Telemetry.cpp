#include "Telemetry.h"

#include <memory>

#include "TelemetryClient.h"
#include "TelemetryConstants.h"
#include "TelemetryEvent.h"
#include "TelemetryUtils.h"

using namespace Telemetry;

namespace {

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

Json::Value readJson(const char* s)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string input = text(s);
    Json::Value value;
    std::string errors;
    reader->parse(input.data(), input.data() + input.size(), &value, &errors);
    return value;
}

} // namespace

void TelemetryInit(const char* clientId, const char* hardwareId, const char* requestType, const char* configuration)
{
    Json::Value config = readJson(configuration);
    const Json::Value directory = config.isObject() ? config[kDatabaseDirectoryPath] : Json::Value();
    if (!directory.isString() || directory.asString().empty())
        TelemLogError("Database Path Can not be empty");
    TelemetryClient::init(text(clientId), text(hardwareId), text(requestType), config);
}

void TelemetrySend(const char* requestType, const char* json)
{
    TelemetryClient* client = TelemetryClient::getInstance();
    if (!client)
        return;
    Json::Value document;
    if (!tryParseJson(json, document)) {
        TelemLogError("Not a valid JSON. Event not processed.");
        return;
    }
    const Json::Value payload = document.isObject() ? document["payload"] : Json::Value();
    try {
        const Json::Value headers
            = (isUsingKinesis() || !document.isObject()) ? Json::Value() : document["optional_headers"];
        TelemetryEvent event(payload, headers);
        client->sendEvent(text(requestType), event);
    } catch (const std::exception& e) {
        // An optional header that is an array or an object cannot become a text; nothing may escape to C.
        TelemLogError("TelemetryClient | TelemetrySend | Event not processed. Exception: %s", e.what());
    }
}

void TelemetryFlush(void)
{
    TelemetryClient* client = TelemetryClient::getInstance();
    if (!client) {
        TelemLogError("Couldn't find TelemetryClient instance. Initialize the Telemetry Client First");
        return;
    }
    try {
        client->flushDB();
    } catch (const std::exception& e) {
        TelemLogError("TelemetryClient | TelemetryFlush | Flush not completed. Exception: %s", e.what());
    } catch (...) {
        TelemLogError("TelemetryClient | TelemetryFlush | Flush not completed.");
    }
}
