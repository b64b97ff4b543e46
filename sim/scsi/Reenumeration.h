#pragma once

#include "Clock.h"
#include "scsi/BridgeDrive.h"

#include <functional>
#include <thread>

namespace sim {

// A bridge that resets itself when told to, as some do after switching the chip behind them: its drive
// leaves the machine and comes back later, freshly powered up, as a new device. A host that still holds
// a handle of the old drive holds a dead one. It runs on a thread of its own, so that the command that
// caused it completes first; comeBack false leaves the drive away.
template <class Bridge> class Reenumeration {
public:
    Reenumeration(BridgeDrive<Bridge>& drive, Talvo::Clock::Duration leaveAfter, Talvo::Clock::Duration comeBackAfter,
        bool comeBack = true)
        : m_drive(drive)
        , m_leaveAfter(leaveAfter)
        , m_comeBackAfter(comeBackAfter)
        , m_comeBack(comeBack)
    {
    }
    ~Reenumeration() { settle(); }
    Reenumeration(const Reenumeration&) = delete;
    Reenumeration& operator=(const Reenumeration&) = delete;

    // Starts one re-enumeration, unless one is under way; `left` runs on its thread once the drive has left.
    void trigger(std::function<void()> left = {})
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this, left = std::move(left)] {
            Talvo::Clock::sleepFor(m_leaveAfter);
            m_drive.unplug();
            if (left)
                left();
            if (!m_comeBack)
                return;
            Talvo::Clock::sleepFor(m_comeBackAfter);
            m_drive.replug();
        });
    }

    // Waits until a re-enumeration under way has ended.
    void settle()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    BridgeDrive<Bridge>& m_drive;
    const Talvo::Clock::Duration m_leaveAfter;
    const Talvo::Clock::Duration m_comeBackAfter;
    const bool m_comeBack;
    std::thread m_thread;
};

} // namespace sim
