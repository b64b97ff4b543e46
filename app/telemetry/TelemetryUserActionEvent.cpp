/*
 * Serialises a user action: the base keys, then the view, package, serial and action name, each
 * only when not empty.
 */
#include "TelemetryUserActionEvent.h"

namespace Talvo::Telemetry {

QJsonObject TelemetryUserActionEvent::serialize() const
{
    QJsonObject object = TelemetryEvent::serialize();
    putText(object, "view_id", viewId);
    putText(object, "pellor_package_id", packageId);
    putText(object, "serial_number", serialNumber);
    putText(object, "user_action_name", userActionName);
    return object;
}

} // namespace Talvo::Telemetry
