/*
 * Declares the installation end event, activity 6, whose status 0 is a real outcome, Cancelled.
 */
#pragma once

#include "TelemetryEvent.h"

namespace Talvo::Telemetry {

// The end of a firmware installation.
class TelemetryInstallingFirmwareComplete : public TelemetryEvent {
public:
    enum StatusType : int32_t { Cancelled = 0, Success = 1, Fail = 2, NotNeeded = 3, Partial = 4 };

    int32_t activityId() const override { return 6; }
    QJsonObject serialize() const override;

    // Seconds; 0 leaves the key out.
    uint64_t completeTimeSec = 0;
    QString packageId;
    QString serialNumber;
    uint16_t vid = 0;
    uint16_t pid = 0;
    StatusType status = Cancelled;
};

} // namespace Talvo::Telemetry
