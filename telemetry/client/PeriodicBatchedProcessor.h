#pragma once

#include <memory>

#include "Processor.h"

namespace Telemetry {

// Stores every event and uploads everything waiting one interval after the previous pass ended.
class PeriodicBatchedProcessor final : public Processor {
public:
    // Null when the store did not open (a later call tries again).
    static PeriodicBatchedProcessor* getInstance();

    int processEvent(std::string requestType, TelemetryEvent event) override;
    void flushDB() override;
    bool sendBatchedEvents();

    static bool isDbOpen;

private:
    template <class T> friend T* processorInstance(bool (*usable)());

    PeriodicBatchedProcessor();
    ~PeriodicBatchedProcessor() = default;
    void scheduleNext();

    SentList sentBatches;
    ThreadPool schedulerPool;
    std::shared_ptr<TelemetryClientDatabase> database;
    int interval = 0;
};

} // namespace Telemetry
