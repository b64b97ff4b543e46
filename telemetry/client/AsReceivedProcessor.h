#pragma once

#include "Processor.h"

namespace Telemetry {

// Sends each event at once in its own request and forgets it.
class AsReceivedProcessor final : public Processor {
public:
    static AsReceivedProcessor* getInstance();

    int processEvent(std::string requestType, TelemetryEvent event) override;
    // Refused with a std::string exception: nothing is stored.
    void flushDB() override;

private:
    template <class T> friend T* processorInstance(bool (*usable)());

    AsReceivedProcessor();
};

} // namespace Telemetry
