/*
 * Stamps each event with its creation time in milliseconds since the Unix epoch and writes the two
 * keys every event carries.
 */
#include "TelemetryEvent.h"

#include <QDateTime>

namespace Talvo::Telemetry {

TelemetryEvent::TelemetryEvent()
    : m_timestamp(QDateTime::currentMSecsSinceEpoch())
{
}

void TelemetryEvent::updateTimestamp()
{
    m_timestamp = QDateTime::currentMSecsSinceEpoch();
}

QJsonObject TelemetryEvent::serialize() const
{
    QJsonObject object;
    object.insert("activity_id", activityId());
    object.insert("timestamp", static_cast<qint64>(m_timestamp));
    return object;
}

void TelemetryEvent::putText(QJsonObject& object, const char* key, const QString& value)
{
    // An empty value leaves the key absent instead of writing an empty string.
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

} // namespace Talvo::Telemetry
