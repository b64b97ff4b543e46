/*
 * An event filter that swallows every event of its one type, emitting eventFound first, and leaves
 * all others to QObject's default filtering.
 */
#include "EventAcceptor.h"

namespace Talvo {

EventAcceptor::EventAcceptor(QEvent::Type type, QObject* parent)
    : QObject(parent)
    , m_type(type)
{
}

bool EventAcceptor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == m_type) {
        emit eventFound(event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Talvo
