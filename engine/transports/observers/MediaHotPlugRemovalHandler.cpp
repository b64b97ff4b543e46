/*
 * Gives media hot-plug subscribers a MediaObserver whose whole flag comes from the constructor,
 * and forwards each of the four registrations to setHandler by kind. At destruction the observer
 * is stopped before its handlers are dropped.
 */
#include "MediaHotPlugRemovalHandler.h"

#include "MediaObserver.h"

namespace Talvo {

// DriveHotPlugRemovalHandler passes true here to watch whole disks.
MediaHotPlugRemovalHandler::MediaHotPlugRemovalHandler(bool whole)
    : m_observer(std::make_unique<MediaObserver>(whole))
{
}

MediaHotPlugRemovalHandler::~MediaHotPlugRemovalHandler()
{
    // Stop first, then drop the handlers, in that order.
    m_observer->stop();
    m_observer->dropHandlers();
}

bool MediaHotPlugRemovalHandler::registerArrivalHandler(std::function<void()> function) const
{
    // Returns whatever setHandler returns for the arrival kind.
    return m_observer->setHandler(MediaObserver::Kind::Arrival, std::move(function));
}

bool MediaHotPlugRemovalHandler::registerArrivalHandler(std::function<void(void*)> function) const
{
    return m_observer->setHandler(MediaObserver::Kind::Arrival, std::move(function));
}

bool MediaHotPlugRemovalHandler::registerRemovalHandler(std::function<void()> function) const
{
    return m_observer->setHandler(MediaObserver::Kind::Removal, std::move(function));
}

bool MediaHotPlugRemovalHandler::registerRemovalHandler(std::function<void(void*)> function) const
{
    return m_observer->setHandler(MediaObserver::Kind::Removal, std::move(function));
}

} // namespace Talvo
