/*
 * Serialises the end of a firmware installation, leaving out the fields still at their zero or
 * empty defaults.
 */
#include "TelemetryInstallingFirmwareComplete.h"

namespace Talvo::Telemetry {

namespace {

QString hexIdentifier(uint16_t value)
{
    // E.g. 0x174c is written as "0x174C"; no leading zeros are added, so 0xA5 stays "0xA5".
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

} // namespace

QJsonObject TelemetryInstallingFirmwareComplete::serialize() const
{
    QJsonObject object = TelemetryEvent::serialize();
    if (completeTimeSec != 0)
        object.insert("complete_time_sec", static_cast<qint64>(completeTimeSec));
    putText(object, "pellor_package_id", packageId);
    putText(object, "serial_number", serialNumber);
    // The two identifiers are written as a pair, and only when both are nonzero.
    if (vid != 0 && pid != 0) {
        object.insert("vid", hexIdentifier(vid));
        object.insert("pid", hexIdentifier(pid));
    }
    // Unlike in the action event, status 0 has a name here, so the default Cancelled is written.
    static const char* const statuses[] = { "Cancelled", "Success", "Fail", "NotNeeded", "Partial" };
    if (status >= 0 && status <= 4)
        object.insert("status", statuses[status]);
    return object;
}

} // namespace Talvo::Telemetry
