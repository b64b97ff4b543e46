/*
 * Serialises an update action: the base keys, then each text field that is not empty, then the
 * three enums written as their names.
 */
#include "TelemetryActionEvent.h"

namespace Talvo::Telemetry {

QJsonObject TelemetryActionEvent::serialize() const
{
    QJsonObject object = TelemetryEvent::serialize();
    putText(object, "serial_number", serialNumber);
    putText(object, "pellor_package_id", packageId);
    putText(object, "firmware_update_id", firmwareUpdateId);
    putText(object, "failure_reason", failureReason);
    putText(object, "current_firmware_manufacturer", currentFirmwareManufacturer);
    putText(object, "current_firmware_version", currentFirmwareVersion);
    // The enum value is the table index, so slot 0 is never read. An out-of-range value, such as
    // the defaults action 0, status 0 and launch source 2, leaves its key out entirely.
    static const char* const actions[] = { nullptr, "install", "finish", "launch" };
    if (action >= 1 && action <= 3)
        object.insert("action", actions[action]);
    static const char* const sources[] = { "Ostrel", "Standalone" };
    if (launchSource >= 0 && launchSource <= 1)
        object.insert("launch_source", sources[launchSource]);
    static const char* const statuses[] = { nullptr, "Success", "Fail", "NotNeeded", "Partial" };
    if (status >= 1 && status <= 4)
        object.insert("status", statuses[status]);
    return object;
}

} // namespace Talvo::Telemetry
