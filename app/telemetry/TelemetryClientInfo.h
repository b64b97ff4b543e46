#pragma once

#include "TelemetryEvent.h"

namespace Talvo::Telemetry {

// The client machine's description, sent once at start.
class TelemetryClientInfo : public TelemetryEvent {
public:
    int32_t activityId() const override { return 2; }
    QJsonObject serialize() const override;

    QString osName;
    QString osVersion;
    QString country;
    QString language;
    QString manufacturer;
    QString model;
};

} // namespace Talvo::Telemetry
