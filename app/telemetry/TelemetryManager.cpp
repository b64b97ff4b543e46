/*
 * Wraps serialised events in one envelope and passes it to the client library's wrapper. The
 * envelope holds a header with the send time, the request type and the client identifier, plus a
 * payload array.
 */
#include "TelemetryManager.h"

#include <QDateTime>
#include <QJsonArray>

namespace Talvo::Telemetry {

TelemetryManager::TelemetryManager(QObject* parent)
    : QObject(parent)
{
}

void TelemetryManager::flushEvents()
{
    FennixWrapper::flush();
}

bool TelemetryManager::sendEvent(const std::vector<TelemetryEvent::Ptr>& events) const
{
    // With no client identifier nothing is sent, so events raised before setClientID are lost.
    if (m_clientID.isEmpty())
        return false;
    // An empty list sends nothing and reports success.
    if (events.empty())
        return true;
    QJsonArray payload;
    // Null pointers are skipped, but one event serialising to an empty object refuses the whole
    // list. A list of only nulls leaves the payload empty and is refused as well.
    for (const TelemetryEvent::Ptr& event : events) {
        if (!event)
            continue;
        const QJsonObject object = event->serialize();
        if (object.isEmpty())
            return false;
        payload.append(object);
    }
    if (payload.isEmpty())
        return false;
    QJsonObject header;
    header.insert("request_ts", QDateTime::currentMSecsSinceEpoch());
    header.insert("request_type", "Pellor");
    header.insert("client_id", m_clientID);
    QJsonObject envelope;
    envelope.insert("header", header);
    envelope.insert("payload", payload);
    // True means the envelope was handed over; the outcome of the send itself is not seen here.
    m_wrapper.send(envelope);
    return true;
}

bool TelemetryManager::sendEvent(TelemetryEvent::Ptr event) const
{
    return sendEvent(std::vector<TelemetryEvent::Ptr> { std::move(event) });
}

} // namespace Talvo::Telemetry
