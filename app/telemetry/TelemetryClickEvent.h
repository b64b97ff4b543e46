#pragma once

#include "TelemetryEvent.h"

namespace Talvo::Telemetry {

// A click on a control, at global screen coordinates.
class TelemetryClickEvent : public TelemetryEvent {
public:
    int32_t activityId() const override { return 3; }
    QJsonObject serialize() const override;

    int32_t x = 0;
    int32_t y = 0;
    QString widgetName;
    QString eventType;
};

} // namespace Talvo::Telemetry
