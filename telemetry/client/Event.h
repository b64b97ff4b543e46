/*
 * Carries one stored row: its id, request type, payload text, status and optional-headers text;
 * the four-argument constructor leaves the optional headers empty.
 */
#pragma once

#include <string>

namespace Telemetry {

// One row of the event store.
struct Event {
    Event(int id, std::string requestType, std::string payload, std::string status, std::string optionalHeaders)
        : id(id)
        , request_type(std::move(requestType))
        , payload(std::move(payload))
        , status(std::move(status))
        , optional_headers(std::move(optionalHeaders))
    {
    }
    Event(int id, std::string requestType, std::string payload, std::string status)
        : Event(id, std::move(requestType), std::move(payload), std::move(status), std::string())
    {
    }

    // The row's key in the store; DBUtils counts failures by it together with the table.
    int id;
    std::string request_type;
    std::string payload;
    std::string status;
    std::string optional_headers;
};

} // namespace Telemetry
