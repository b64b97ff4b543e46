#pragma once

#include "ObserverThread.h"

#include <functional>
#include <mutex>

namespace Talvo {

// What the drive and volume observers share: media of one kind ("Whole" true or false), each arrival or
// removal passed to the subscribed functions with a disk object or without arguments.
class MediaObserver {
public:
    enum class Kind { Arrival, Removal };

    explicit MediaObserver(bool whole);
    ~MediaObserver();

    bool setHandler(Kind kind, std::function<void()> function);
    bool setHandler(Kind kind, std::function<void(void*)> function);
    void stop();
    void dropHandlers();

private:
    struct Handlers {
        std::function<void()> plain;
        std::function<void(void*)> withDisk;
    };

    bool start();
    void notified(Kind kind, const std::vector<platform::registry::ObjectHandle>& entries);

    const bool m_whole;
    std::mutex m_handlerMutex;
    Handlers m_arrival;
    Handlers m_removal;
    ObserverThread m_thread;
};

} // namespace Talvo
