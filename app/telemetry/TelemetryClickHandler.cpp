/*
 * Turns a click reported by QML into a click event and hands it to the manager.
 */
#include "TelemetryClickHandler.h"

#include "TelemetryClickEvent.h"

namespace Talvo::Telemetry {

TelemetryClickHandler::TelemetryClickHandler(TelemetryManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
}

bool TelemetryClickHandler::addEvent(int x_coord, int y_coord, QString widget_name, int button)
{
    // QPointer reads null once the manager is destroyed, and the click is then dropped.
    if (!m_manager)
        return false;
    auto event = std::make_shared<TelemetryClickEvent>();
    event->x = x_coord;
    event->y = y_coord;
    event->widgetName = widget_name;
    event->eventType = button == Qt::LeftButton ? QStringLiteral("left-click")
        : button == Qt::RightButton             ? QStringLiteral("right-click")
                                                : QStringLiteral("click");
    // The manager's answer is ignored, so true even when it refuses the event, e.g. before a
    // client identifier is set.
    m_manager->sendEvent(event);
    return true;
}

} // namespace Talvo::Telemetry
