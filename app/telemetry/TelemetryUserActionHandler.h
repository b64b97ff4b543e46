#pragma once

#include "TelemetryManager.h"

#include <QObject>
#include <QPointer>

namespace Talvo::Telemetry {

// QML's report of a user action on a page; the package and the drive come from the manager.
class TelemetryUserActionHandler : public QObject {
    Q_OBJECT
public:
    TelemetryUserActionHandler(TelemetryManager* manager, QObject* parent = nullptr);

public slots:
    bool addEvent(QString view_id, QString user_action_name);

private:
    QPointer<TelemetryManager> m_manager;
};

} // namespace Talvo::Telemetry
