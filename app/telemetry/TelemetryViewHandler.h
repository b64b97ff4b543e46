#pragma once

#include "TelemetryManager.h"

#include <QObject>
#include <QPointer>

namespace Talvo::Telemetry {

// QML's report of the page that became current; pairs the enter of a page with the exit of the one before.
class TelemetryViewHandler : public QObject {
    Q_OBJECT
public:
    TelemetryViewHandler(TelemetryManager* manager, QObject* parent = nullptr);

public slots:
    bool addEvent(QString view_id);

private:
    QPointer<TelemetryManager> m_manager;
    QString m_currentView;
};

} // namespace Talvo::Telemetry
