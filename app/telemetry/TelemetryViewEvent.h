#pragma once

#include "TelemetryEvent.h"

namespace Talvo::Telemetry {

// A page that became visible ("enter") or was left ("exit").
class TelemetryViewEvent : public TelemetryEvent {
public:
    int32_t activityId() const override { return 4; }
    QJsonObject serialize() const override;

    QString viewId;
    QString viewState;
};

} // namespace Talvo::Telemetry
