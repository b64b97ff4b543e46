#pragma once

#include "TelemetryManager.h"

#include <QObject>
#include <QPointer>

namespace Talvo::Telemetry {

// QML's report of a click on a control.
class TelemetryClickHandler : public QObject {
    Q_OBJECT
public:
    TelemetryClickHandler(TelemetryManager* manager, QObject* parent = nullptr);

public slots:
    // `button` is Qt's mouse button as QML passes it: 1 left, 2 right, anything else a plain click.
    bool addEvent(int x_coord, int y_coord, QString widget_name, int button = 0);

private:
    QPointer<TelemetryManager> m_manager;
};

} // namespace Talvo::Telemetry
