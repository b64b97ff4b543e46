/*
 * Tracks the current page and reports page changes. The first page sends only an enter; each later
 * change sends the new page's enter and the old page's exit in one envelope.
 */
#include "TelemetryViewHandler.h"

#include "TelemetryViewEvent.h"

namespace Talvo::Telemetry {

namespace {

TelemetryEvent::Ptr viewEvent(const QString& viewId, const char* state)
{
    auto event = std::make_shared<TelemetryViewEvent>();
    event->viewId = viewId;
    event->viewState = QLatin1String(state);
    return event;
}

} // namespace

TelemetryViewHandler::TelemetryViewHandler(TelemetryManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
}

bool TelemetryViewHandler::addEvent(QString view_id)
{
    if (!m_manager)
        return false;
    // An empty current page means no page yet. Reporting an empty view_id keeps it empty, so the
    // next call again counts as the first.
    if (m_currentView.isEmpty()) {
        m_currentView = view_id;
        m_manager->sendEvent(viewEvent(view_id, "enter"));
        return true;
    }
    if (view_id == m_currentView)
        return false;
    // The exit is built before m_currentView is overwritten. E.g. going from "home" to "update"
    // sends enter "update" first, then exit "home".
    std::vector<TelemetryEvent::Ptr> events { viewEvent(view_id, "enter"), viewEvent(m_currentView, "exit") };
    m_currentView = view_id;
    m_manager->sendEvent(events);
    return true;
}

} // namespace Talvo::Telemetry
