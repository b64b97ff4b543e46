/*
 * Serialises a click: the base keys, the names that are not empty, and both coordinates, which are
 * always written, zero included.
 */
#include "TelemetryClickEvent.h"

namespace Talvo::Telemetry {

QJsonObject TelemetryClickEvent::serialize() const
{
    QJsonObject object = TelemetryEvent::serialize();
    putText(object, "widget_name", widgetName);
    putText(object, "event_type", eventType);
    object.insert("x_coord", x);
    object.insert("y_coord", y);
    return object;
}

} // namespace Talvo::Telemetry
