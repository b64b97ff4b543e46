#pragma once

#include <json/json.h>

namespace Telemetry {

// One accepted call's events: the optional headers (texts) and the payload array.
class TelemetryEvent {
public:
    TelemetryEvent(Json::Value payload, Json::Value headers);

    // Sets every member of `headers` as text; arrays and objects raise the JSON library's conversion error.
    void setHeader(const Json::Value& headers);
    // Whether setHeader takes `headers`: null, or an object none of whose members is an array or an object.
    static bool takesAsHeaders(const Json::Value& headers);

    Json::Value header;
    Json::Value payload;
};

} // namespace Telemetry
