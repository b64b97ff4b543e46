/*
 * Serialises the client machine's description: the base keys, then each of the six text fields
 * that is not empty.
 */
#include "TelemetryClientInfo.h"

namespace Talvo::Telemetry {

QJsonObject TelemetryClientInfo::serialize() const
{
    QJsonObject object = TelemetryEvent::serialize();
    putText(object, "os_name", osName);
    putText(object, "os_version", osVersion);
    putText(object, "os_country", country);
    putText(object, "os_language", language);
    putText(object, "manufacturer", manufacturer);
    putText(object, "model", model);
    return object;
}

} // namespace Talvo::Telemetry
