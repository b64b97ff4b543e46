/*
 * Normalises one accepted call into a payload array plus a header object whose members are all
 * texts. takesAsHeaders lets a caller check headers before setHeader, which converts each member
 * with asString.
 */
#include "TelemetryEvent.h"

namespace Telemetry {

TelemetryEvent::TelemetryEvent(Json::Value payloadIn, Json::Value headers)
{
    if (!payloadIn.isNull()) {
        if (payloadIn.isArray()) {
            payload = std::move(payloadIn);
        } else {
            // A single value becomes a one-element array, and a null payload stays null.
            payload.append(payloadIn);
        }
    }
    if (!headers.isNull())
        setHeader(headers);
}

void TelemetryEvent::setHeader(const Json::Value& headers)
{
    if (headers.isNull())
        return;
    for (const std::string& name : headers.getMemberNames())
        header[name] = headers[name].asString();
}

bool TelemetryEvent::takesAsHeaders(const Json::Value& headers)
{
    if (headers.isNull())
        return true;
    if (!headers.isObject())
        return false;
    // Only direct members are checked, since any nested array or object is refused outright.
    for (const Json::Value& member : headers) {
        if (member.isArray() || member.isObject())
            return false;
    }
    return true;
}

} // namespace Telemetry
