#pragma once

#include <string>

#include "TelemetryEvent.h"

namespace Telemetry {

// What the client hands every accepted event to; chosen by the configured processor mode.
class Processor {
public:
    virtual int processEvent(std::string requestType, TelemetryEvent event) = 0;
    virtual void flushDB() = 0;

protected:
    ~Processor() = default;
};

} // namespace Telemetry
