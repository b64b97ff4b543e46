#pragma once

#include <string>
#include <string_view>

namespace Telemetry {

// The identifying members every stream-mode element of a request carries, as written JSON text.
struct StreamStamp {
    StreamStamp(const std::string& clientId, const std::string& hardwareId);

    std::string clientMember; // "client_id":"..."
    std::string hardwareMember; // "hardware_id":"..."
};

// Appends the request element for one stored stream event: the stored text with "client_id", "hardware_id" and a
// fresh "request_ts" set, byte for byte what parsing it, setting the members and writing it again gives. This
// holds only for an object in the exact form our JSON writer makes (members sorted, compact, the writer's
// escapes and numbers); for any other text nothing is appended and the result is false, so that the caller
// takes the parsing path.
bool appendStampedEvent(std::string& out, std::string_view stored, const StreamStamp& stamp);

} // namespace Telemetry
