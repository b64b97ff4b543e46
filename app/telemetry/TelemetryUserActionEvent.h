#pragma once

#include "TelemetryEvent.h"

namespace Talvo::Telemetry {

// A user action on a page.
class TelemetryUserActionEvent : public TelemetryEvent {
public:
    int32_t activityId() const override { return 5; }
    QJsonObject serialize() const override;

    QString viewId;
    QString packageId;
    QString serialNumber;
    QString userActionName;
};

} // namespace Talvo::Telemetry
