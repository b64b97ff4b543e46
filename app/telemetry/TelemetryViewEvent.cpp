/*
 * Serialises a page change: the base keys, then the page and its state, each only when not empty.
 */
#include "TelemetryViewEvent.h"

namespace Talvo::Telemetry {

QJsonObject TelemetryViewEvent::serialize() const
{
    QJsonObject object = TelemetryEvent::serialize();
    putText(object, "view_id", viewId);
    putText(object, "view_state", viewState);
    return object;
}

} // namespace Talvo::Telemetry
