#pragma once

#include <deque>
#include <future>
#include <utility>

#include "Processor.h"

namespace Telemetry {

// Sends each event at once; events whose request got no answer are sent again with the next event.
class AsCapableProcessor final : public Processor {
public:
    static AsCapableProcessor* getInstance();

    int processEvent(std::string requestType, TelemetryEvent event) override;
    // Refused with a std::string exception: nothing is stored.
    void flushDB() override;

private:
    template <class T> friend T* processorInstance(bool (*usable)());

    AsCapableProcessor();
    void sendWithResends(const std::string& requestType, const TelemetryEvent& event);

    // Touched only on the scheduler thread.
    std::vector<std::pair<std::future<long>, TelemetryEvent>> pendingSends;
    int queueSize = 0;
    ThreadPool schedulerPool;
};

} // namespace Telemetry
