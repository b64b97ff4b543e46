#pragma once

#include <functional>
#include <memory>

namespace Talvo {

// Tells its subscribers, on a thread of its own, when whole disks arrive or leave. Media present when it
// starts are not reported. The pointer form receives a disk object (platform::disks::arbitration::Disk) of the medium.
class DriveHotPlugRemovalHandler {
public:
    DriveHotPlugRemovalHandler();
    // Stops the thread, waiting for a callback in progress; no callback runs afterwards.
    ~DriveHotPlugRemovalHandler();
    DriveHotPlugRemovalHandler(const DriveHotPlugRemovalHandler&) = delete;
    DriveHotPlugRemovalHandler& operator=(const DriveHotPlugRemovalHandler&) = delete;

    // Each replaces the function of its kind and form (an empty one clears it) and starts the observer;
    // false when it could not start (also when no function at all is set).
    bool registerArrivalHandler(std::function<void()> function) const;
    bool registerArrivalHandler(std::function<void(void*)> function) const;
    bool registerRemovalHandler(std::function<void()> function) const;
    bool registerRemovalHandler(std::function<void(void*)> function) const;

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
