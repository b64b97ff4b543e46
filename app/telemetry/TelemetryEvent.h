#pragma once

#include <cstdint>
#include <memory>
#include <QJsonObject>
#include <QString>

namespace Talvo::Telemetry {

// One usage fact for the telemetry service; serialises to one JSON object of the upload's payload.
class TelemetryEvent {
public:
    using Ptr = std::shared_ptr<TelemetryEvent>;

    TelemetryEvent();
    virtual ~TelemetryEvent() = default;
    virtual int32_t activityId() const = 0;
    // Every kind writes "activity_id" and "timestamp" first, then its own keys.
    virtual QJsonObject serialize() const;

    void updateTimestamp();
    int64_t timestamp() const { return m_timestamp; }

protected:
    // Writes `value` under `key` unless it is empty.
    static void putText(QJsonObject& object, const char* key, const QString& value);

private:
    int64_t m_timestamp;
};

} // namespace Talvo::Telemetry
