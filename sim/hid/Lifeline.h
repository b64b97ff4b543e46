#pragma once

#include <shared_mutex>
#include <utility>

namespace sim {

// What a HID device's handlers hold instead of a raw pointer to the object that set them. The platform
// answers a request its device has started even after an unplug whose wait for it ran out, and the
// request keeps the device, and so its handlers, alive: such a late handler must find that object gone,
// not freed. Made with std::make_shared; the owner cuts it first thing in its destructor.
template <class Owner> class Lifeline {
public:
    explicit Lifeline(Owner& owner)
        : m_owner(&owner)
    {
    }
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    // Calls `call` with the owner unless the line is cut; cut() waits for the call to return. Calls from
    // several threads run side by side.
    template <class Call> void reach(Call&& call) const
    {
        const std::shared_lock<std::shared_mutex> lock(m_mutex);
        if (m_owner)
            std::forward<Call>(call)(*m_owner);
    }

    // Waits for the calls in progress; those that come later do nothing.
    void cut()
    {
        const std::lock_guard<std::shared_mutex> lock(m_mutex);
        m_owner = nullptr;
    }

private:
    mutable std::shared_mutex m_mutex;
    Owner* m_owner;
};

} // namespace sim
