/*
 * Forwards arrival and removal subscriptions to a MediaObserver built with true, in a no-argument
 * form and a void*-argument form. Destruction stops the observer first and drops its handlers
 * afterwards.
 */
#include "DriveHotPlugRemovalHandler.h"

#include "MediaObserver.h"

namespace Talvo {

struct DriveHotPlugRemovalHandler::Data {
    MediaObserver observer { true };
};

DriveHotPlugRemovalHandler::DriveHotPlugRemovalHandler()
    : m_data(std::make_unique<Data>())
{
}

DriveHotPlugRemovalHandler::~DriveHotPlugRemovalHandler()
{
    // Stop comes first, so the handlers are dropped only after the observer has been told to stop.
    m_data->observer.stop();
    m_data->observer.dropHandlers();
}

bool DriveHotPlugRemovalHandler::registerArrivalHandler(std::function<void()> function) const
{
    // Returns whatever setHandler returns for this kind.
    return m_data->observer.setHandler(MediaObserver::Kind::Arrival, std::move(function));
}

bool DriveHotPlugRemovalHandler::registerArrivalHandler(std::function<void(void*)> function) const
{
    return m_data->observer.setHandler(MediaObserver::Kind::Arrival, std::move(function));
}

bool DriveHotPlugRemovalHandler::registerRemovalHandler(std::function<void()> function) const
{
    return m_data->observer.setHandler(MediaObserver::Kind::Removal, std::move(function));
}

bool DriveHotPlugRemovalHandler::registerRemovalHandler(std::function<void(void*)> function) const
{
    return m_data->observer.setHandler(MediaObserver::Kind::Removal, std::move(function));
}

} // namespace Talvo
