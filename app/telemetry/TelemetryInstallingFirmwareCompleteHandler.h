#pragma once

#include "TelemetryInstallingFirmwareComplete.h"
#include "TelemetryManager.h"

#include <QPointer>

namespace Talvo::Telemetry {

// The update controller's report of the end of a firmware installation.
class TelemetryInstallingFirmwareCompleteHandler {
public:
    explicit TelemetryInstallingFirmwareCompleteHandler(TelemetryManager* manager);

    bool addEvent(TelemetryInstallingFirmwareComplete::StatusType status);

private:
    QPointer<TelemetryManager> m_manager;
};

} // namespace Talvo::Telemetry
