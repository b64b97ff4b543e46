/*
 * Builds an installation end event from the status given and the facts the manager holds at the
 * moment of the call: time spent, vid and pid, serial and package.
 */
#include "TelemetryInstallingFirmwareCompleteHandler.h"

namespace Talvo::Telemetry {

TelemetryInstallingFirmwareCompleteHandler::TelemetryInstallingFirmwareCompleteHandler(TelemetryManager* manager)
    : m_manager(manager)
{
}

bool TelemetryInstallingFirmwareCompleteHandler::addEvent(TelemetryInstallingFirmwareComplete::StatusType status)
{
    if (!m_manager)
        return false;
    auto event = std::make_shared<TelemetryInstallingFirmwareComplete>();
    event->completeTimeSec = m_manager->getSpentTime();
    event->vid = m_manager->getVid();
    event->pid = m_manager->getPid();
    event->serialNumber = m_manager->currentSerial();
    event->packageId = m_manager->packageID();
    event->status = status;
    // Unlike the QML handlers, this returns the manager's answer, so false also means the event
    // was refused.
    return m_manager->sendEvent(event);
}

} // namespace Talvo::Telemetry
