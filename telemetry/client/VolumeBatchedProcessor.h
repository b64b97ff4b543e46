#pragma once

#include <memory>

#include "Processor.h"

namespace Telemetry {

// Stores every event and uploads everything waiting as soon as enough rows wait.
class VolumeBatchedProcessor final : public Processor {
public:
    // Null when the store did not open (a later call tries again).
    static VolumeBatchedProcessor* getInstance();

    int processEvent(std::string requestType, TelemetryEvent event) override;
    void flushDB() override;
    bool sendBatchedEvents();
    void checkBatchSize();

    static bool isDbOpen;

private:
    template <class T> friend T* processorInstance(bool (*usable)());

    VolumeBatchedProcessor();
    ~VolumeBatchedProcessor() = default;

    SentList sentBatches;
    ThreadPool schedulerPool;
    std::shared_ptr<TelemetryClientDatabase> database;
};

} // namespace Telemetry
