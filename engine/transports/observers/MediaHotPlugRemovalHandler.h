#pragma once

#include <functional>
#include <memory>

namespace Talvo {

class MediaObserver;

// What the drive and volume observers offer: subscribers told, on a thread of the observer's own, when
// media of one kind arrive or leave. Media present when it starts are not reported. The pointer form
// receives a disk object (platform::disks::arbitration::Disk) of the medium.
class MediaHotPlugRemovalHandler {
public:
    // Stops the thread, waiting for a callback in progress; no callback runs afterwards.
    ~MediaHotPlugRemovalHandler();
    MediaHotPlugRemovalHandler(const MediaHotPlugRemovalHandler&) = delete;
    MediaHotPlugRemovalHandler& operator=(const MediaHotPlugRemovalHandler&) = delete;

    // Each replaces the function of its kind and form (an empty one clears it) and starts the observer;
    // false when it could not start (also when no function at all is set).
    bool registerArrivalHandler(std::function<void()> function) const;
    bool registerArrivalHandler(std::function<void(void*)> function) const;
    bool registerRemovalHandler(std::function<void()> function) const;
    bool registerRemovalHandler(std::function<void(void*)> function) const;

protected:
    // whole: whole disks; otherwise volumes (media that are not whole disks).
    explicit MediaHotPlugRemovalHandler(bool whole);

private:
    std::unique_ptr<MediaObserver> m_observer;
};

} // namespace Talvo
