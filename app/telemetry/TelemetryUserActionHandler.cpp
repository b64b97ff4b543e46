/*
 * Builds a user action event from the view and action names QML passes, filling the package and
 * serial from the manager at the moment of the call.
 */
#include "TelemetryUserActionHandler.h"

#include "TelemetryUserActionEvent.h"

namespace Talvo::Telemetry {

TelemetryUserActionHandler::TelemetryUserActionHandler(TelemetryManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
}

bool TelemetryUserActionHandler::addEvent(QString view_id, QString user_action_name)
{
    if (!m_manager)
        return false;
    auto event = std::make_shared<TelemetryUserActionEvent>();
    event->viewId = view_id;
    event->userActionName = user_action_name;
    event->packageId = m_manager->packageID();
    event->serialNumber = m_manager->currentSerial();
    // The manager's answer is ignored, so true only means the manager still exists.
    m_manager->sendEvent(event);
    return true;
}

} // namespace Talvo::Telemetry
