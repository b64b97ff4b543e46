/*
 * C entry points of the client. Init reads the configuration JSON and passes the identifiers and
 * request type to the client, logging when the database directory is missing but initializing
 * anyway. Send parses one event document into a TelemetryEvent and hands it to the client, and
 * Flush asks the client to flush its store. Send and Flush do nothing useful before Init has made
 * a client, and they catch every exception so that none crosses into C.
 */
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
    // A null pointer becomes an empty string, since a std::string cannot be built from null.
    return s ? std::string(s) : std::string();
}

Json::Value readConfiguration(const char* s)
{
    Json::CharReaderBuilder builder;
    // Comments in the configuration are discarded while parsing, and a null text is parsed as an
    // empty one.
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    readJson(*reader, s ? s : "", value);
    return value;
}

} // namespace

void TelemetryInit(const char* clientId, const char* hardwareId, const char* requestType, const char* configuration)
{
    Json::Value config = readConfiguration(configuration);
    // A configuration that is not an object yields a null directory and so the error line.
    const Json::Value directory = config.isObject() ? config[kDatabaseDirectoryPath] : Json::Value();
    if (!directory.isString() || directory.asString().empty())
        TelemLogError("Database Path Can not be empty");
    TelemetryClient::init(text(clientId), text(hardwareId), text(requestType), config);
}

void TelemetrySend(const char* requestType, const char* json)
{
    TelemetryClient* client = TelemetryClient::getInstance();
    // Before Init has made a client, the event is dropped without a log line.
    if (!client)
        return;
    // Nothing may leave a C entry point: an event that cannot be taken ends with a log line.
    try {
        Json::Value document;
        if (!tryParseJson(json, document)) {
            TelemLogError("Not a valid JSON. Event not processed.");
            return;
        }
        const Json::Value payload = document.isObject() ? document["payload"] : Json::Value();
        // Optional headers are never read in Kinesis mode or from a document that is not an
        // object.
        const Json::Value headers
            = (isUsingKinesis() || !document.isObject()) ? Json::Value() : document["optional_headers"];
        // An optional header that is an array or an object cannot become a text: the event raises.
        TelemetryEvent event(payload, headers);
        client->sendEvent(text(requestType), event);
    } catch (const std::exception& e) {
        TelemLogError("TelemetryClient | TelemetrySend | Event not processed. Exception: %s", e.what());
    } catch (...) {
        TelemLogError("TelemetryClient | TelemetrySend | Event not processed.");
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
