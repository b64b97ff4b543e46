/*
 * Keeps an arrival pair and a removal pair of handlers for media of one kind. The first
 * registration that leaves any function set starts an ObserverThread with two registry
 * notifications, first match and terminate, which share one matching recipe. Each notification
 * hands its entries to notified. notified ignores the thread's first pass, turns each entry's BSD
 * name into a /dev path and calls the handlers of that kind under the handler mutex. Handlers can
 * be replaced while the thread runs, and the thread stops on stop or destruction.
 */
#include "MediaObserver.h"

#include "disks/DiskArbitration.h"

namespace Talvo {

namespace reg = platform::registry;

MediaObserver::MediaObserver(bool whole)
    : m_whole(whole)
{
}

MediaObserver::~MediaObserver()
{
    // Stopping waits for any callback in progress, so no callback touches the handlers or the
    // mutex once this returns.
    stop();
}

bool MediaObserver::setHandler(Kind kind, std::function<void()> function)
{
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        (kind == Kind::Arrival ? m_arrival : m_removal).plain = std::move(function);
    }
    // When the thread already runs, start returns true at once, so a later call only swaps the
    // function, even when it clears it.
    return start();
}

bool MediaObserver::setHandler(Kind kind, std::function<void(void*)> function)
{
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        (kind == Kind::Arrival ? m_arrival : m_removal).withDisk = std::move(function);
    }
    return start();
}

void MediaObserver::stop()
{
    m_thread.stop();
}

void MediaObserver::dropHandlers()
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_arrival = {};
    m_removal = {};
}

bool MediaObserver::start()
{
    if (m_thread.running())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        // With every function empty the observer refuses to start, so clearing the only function
        // before the first start yields false.
        if (!m_arrival.plain && !m_arrival.withDisk && !m_removal.plain && !m_removal.withDisk)
            return false;
    }
    // The thread calls this once for each notification it arms, so each notification consumes a
    // dictionary of its own.
    auto matching = [whole = m_whole] {
        platform::Value* dict = reg::matchingForClass(reg::kMediaClass);
        platform::ValueRef flag(platform::Value::boolean(whole));
        dict->set("Whole", flag.get());
        return dict;
    };
    std::vector<ObserverThread::Notification> notifications;
    notifications.push_back({ reg::NotificationType::FirstMatch, matching,
        [this](const auto& entries) { notified(Kind::Arrival, entries); }, nullptr });
    notifications.push_back({ reg::NotificationType::Terminate, matching,
        [this](const auto& entries) { notified(Kind::Removal, entries); }, nullptr });
    return m_thread.start(std::move(notifications));
}

void MediaObserver::notified(Kind kind, const std::vector<reg::ObjectHandle>& entries)
{
    // Entries delivered during the thread's first slice are dropped here; the thread still
    // releases them after this returns.
    if (m_thread.firstPass())
        return;
    namespace da = platform::disks::arbitration;
    // Without a session the disk form has nothing to hand on; the plain form is still told.
    const std::shared_ptr<da::Session> session = da::Session::create();
    for (reg::ObjectHandle entry : entries) {
        platform::ValueRef name(reg::searchProperty(entry, reg::kBSDNameKey, reg::SearchRecursive));
        if (!name || !name->isKind(platform::ValueKind::String))
            continue;
        // For example, a BSD name of "disk2s1" becomes "/dev/disk2s1".
        const std::string path = "/dev/" + name->utf8();
        // The lock is taken again for each entry, so a handler replaced between entries applies to
        // the remaining ones.
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        const Handlers& h = kind == Kind::Arrival ? m_arrival : m_removal;
        if (h.withDisk && session) {
            // If the session cannot resolve the disk, only the disk form is skipped; the plain
            // form below still runs.
            if (auto disk = da::Disk::fromBSDName(*session, path))
                h.withDisk(disk.get());
        }
        if (h.plain)
            h.plain();
    }
}

} // namespace Talvo
