/*
 * Declares the update action event, activity 1, whose enum values index the name tables its
 * serialiser writes.
 */
#pragma once

#include "TelemetryEvent.h"

namespace Talvo::Telemetry {

// An update action of the update controller and its outcome.
class TelemetryActionEvent : public TelemetryEvent {
public:
    enum ActionType : int32_t { Install = 1, Finish = 2, Launch = 3 };
    enum StatusType : int32_t { Success = 1, Fail = 2, NotNeeded = 3, Partial = 4 };
    enum LaunchSource : int32_t { Ostrel = 0, Standalone = 1 };

    int32_t activityId() const override { return 1; }
    QJsonObject serialize() const override;

    QString serialNumber;
    QString packageId;
    QString firmwareUpdateId;
    QString failureReason;
    QString currentFirmwareManufacturer;
    QString currentFirmwareVersion;
    ActionType action = ActionType(0);
    StatusType status = StatusType(0);
    // 2 lies outside LaunchSource, so until a source is set the event carries no launch_source
    // key.
    LaunchSource launchSource = LaunchSource(2);
};

} // namespace Talvo::Telemetry
