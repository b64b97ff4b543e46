/*
 * Runs one observer's registry notifications on a detached thread that owns its own run loop.
 * start passes the notifications in and blocks until the thread reports whether all of them were
 * armed. The thread arms each one in turn and drains the entries already present. It turns one
 * slice with the first-pass flag still set, then clears the flag and keeps turning slices until
 * the running flag is cleared. stop clears that flag and waits for the thread to disarm and fulfil
 * the finished promise.
 */
#include "ObserverThread.h"

#include "hid/IOError.h"

#include <thread>

namespace Talvo {

namespace reg = platform::registry;

namespace {

constexpr std::chrono::milliseconds kSlice { 10 };

// A failed release is only printed; the loop still releases the remaining entries.
void releaseAll(const std::vector<reg::ObjectHandle>& entries)
{
    for (reg::ObjectHandle e : entries) {
        if (reg::release(e) != platform::status::success)
            std::printf("*** Error - IOObjectRelease(handle=%d).\n", static_cast<int>(e));
    }
}

} // namespace

ObserverThread::~ObserverThread()
{
    stop();
}

bool ObserverThread::start(std::vector<Notification> notifications)
{
    if (m_running)
        return true;
    std::promise<bool> started;
    std::future<bool> startedValue = started.get_future();
    std::promise<void> finished;
    m_finished = finished.get_future();
    // Set before the thread exists so that its loop keeps turning; it is cleared again below if
    // arming fails.
    m_running = true;
    std::thread(&ObserverThread::run, this, std::move(notifications), std::move(started), std::move(finished)).detach();
    // Blocks the caller until the thread has armed every notification or given up.
    const bool ok = startedValue.get();
    if (!ok)
        m_running = false;
    return ok;
}

void ObserverThread::stop()
{
    // exchange lets only one concurrent stop call do the waiting; a thread that is not running
    // leaves nothing to wait on.
    if (!m_running.exchange(false))
        return;
    if (m_finished.valid())
        m_finished.wait();
}

void ObserverThread::run(
    std::vector<Notification> notifications, std::promise<bool> started, std::promise<void> finished)
{
    platform::RunLoop loop;
    std::vector<reg::NotificationId> armed;
    auto disarm = [&armed] {
        for (reg::NotificationId id : armed)
            reg::removeNotification(id);
    };
    for (const Notification& n : notifications) {
        const bool arrival = n.type == reg::NotificationType::FirstMatch;
        std::vector<reg::ObjectHandle> existing;
        reg::NotificationId id = 0;
        auto callback = n.callback;
        const platform::Status rc = reg::addNotification(
            loop, n.type, n.matching(),
            [callback](const std::vector<reg::ObjectHandle>& entries) {
                // Entries are released right after the callback, so a callback must not keep the
                // handles.
                callback(entries);
                releaseAll(entries);
            },
            existing, id);
        if (rc != platform::status::success) {
            printIOError(
                rc, arrival ? "Failed to listen for device arrival: " : "Failed to listen for device removal: ");
            // Notifications armed before the failure are removed, so none stays registered on a
            // loop that is about to be discarded.
            disarm();
            started.set_value(false);
            finished.set_value();
            return;
        }
        armed.push_back(id);
        if (n.afterArming)
            n.afterArming();
        // Devices present at the start are drained without a report.
        releaseAll(existing);
    }
    // Events delivered during this slice reach callbacks that still see firstPass as true.
    loop.runFor(kSlice);
    m_firstPass = false;
    // start returns only after the first pass, so a caller that sees success already sees
    // firstPass as false.
    started.set_value(true);
    // A stop is noticed within one 10 ms slice, plus the time any callback takes.
    while (m_running)
        loop.runFor(kSlice);
    disarm();
    loop.stop();
    finished.set_value();
}

} // namespace Talvo
