#pragma once

#include "FennixWrapper.h"
#include "TelemetryEvent.h"

#include <cstdint>
#include <QObject>
#include <QString>
#include <vector>

namespace Talvo::Telemetry {

// The application's front door to usage telemetry: the client and package identity, the facts later events
// repeat, and the envelope that carries serialised events to the client library. Main thread only.
class TelemetryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString clientID READ clientID WRITE setClientID)
    Q_PROPERTY(QString packageID READ packageID WRITE setPackageID)

public:
    explicit TelemetryManager(QObject* parent = nullptr);

    QString clientID() const { return m_clientID; }
    void setClientID(const QString& id) { m_clientID = id; }
    QString packageID() const { return m_packageID; }
    void setPackageID(const QString& id) { m_packageID = id; }
    QString currentSerial() const { return m_currentSerial; }
    void setCurrentSerial(const QString& serial) { m_currentSerial = serial; }
    uint16_t getVid() const { return m_vid; }
    void setVid(uint16_t vid) { m_vid = vid; }
    uint16_t getPid() const { return m_pid; }
    void setPid(uint16_t pid) { m_pid = pid; }
    uint64_t getSpentTime() const { return m_spentTime; }
    void setSpentTime(uint64_t seconds) { m_spentTime = seconds; }

    // The client library sends what it holds; returns when its stream table is empty, after about 10 s at
    // most.
    static void flushEvents();

public slots:
    // One envelope for the list; false when refused (no client identifier, an event that serialises to an
    // empty object, no event at all).
    bool sendEvent(const std::vector<Talvo::Telemetry::TelemetryEvent::Ptr>& events) const;
    bool sendEvent(Talvo::Telemetry::TelemetryEvent::Ptr event) const;

private:
    QString m_clientID;
    QString m_packageID;
    QString m_currentSerial;
    uint16_t m_vid = 0;
    uint16_t m_pid = 0;
    uint64_t m_spentTime = 0;
    FennixWrapper m_wrapper;
};

} // namespace Talvo::Telemetry
