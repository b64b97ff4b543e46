/*
 * Builds the volume observer on one MediaObserver, created with "Whole" false. Each register
 * method forwards its function to setHandler with the matching kind.
 */
#include "VolumeHotPlugRemovalHandler.h"

#include "MediaObserver.h"

namespace Talvo {

// The observer sits behind a pointer, so the const register methods can still change it.
struct VolumeHotPlugRemovalHandler::Data {
    MediaObserver observer { false };
};

VolumeHotPlugRemovalHandler::VolumeHotPlugRemovalHandler()
    : m_data(std::make_unique<Data>())
{
}

VolumeHotPlugRemovalHandler::~VolumeHotPlugRemovalHandler()
{
    // Stops first, so no callback can run while the handlers are being cleared.
    m_data->observer.stop();
    m_data->observer.dropHandlers();
}

bool VolumeHotPlugRemovalHandler::registerArrivalHandler(std::function<void()> function) const
{
    // False when the observer cannot start, including when this call clears the only function that
    // was set.
    return m_data->observer.setHandler(MediaObserver::Kind::Arrival, std::move(function));
}

bool VolumeHotPlugRemovalHandler::registerArrivalHandler(std::function<void(void*)> function) const
{
    return m_data->observer.setHandler(MediaObserver::Kind::Arrival, std::move(function));
}

bool VolumeHotPlugRemovalHandler::registerRemovalHandler(std::function<void()> function) const
{
    return m_data->observer.setHandler(MediaObserver::Kind::Removal, std::move(function));
}

bool VolumeHotPlugRemovalHandler::registerRemovalHandler(std::function<void(void*)> function) const
{
    return m_data->observer.setHandler(MediaObserver::Kind::Removal, std::move(function));
}

} // namespace Talvo
