/*
 * Computes and tallies the cost of bulk-only USB commands: commandCost gives the time, and charge
 * adds it to a mutex-guarded total and, when enabled, busy-waits that long on the calling thread.
 */
#include "usb/Usb2Timing.h"

#include "Clock.h"

namespace sim {

std::chrono::nanoseconds Usb2Timing::commandCost(std::size_t dataBytes)
{
    // Rounds up to whole 512-byte packets. For 1000 bytes that is 2 packets: 375000 ns plus
    // 250000/13 = 19230 ns (integer division); 0 bytes costs 375000 ns.
    const auto packets = static_cast<std::int64_t>((dataBytes + 511) / 512);
    return 3 * kMicroframe + packets * kMicroframe / 13;
}

void Usb2Timing::charge(std::size_t dataBytes)
{
    const auto cost = commandCost(dataBytes);
    bool enabled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_charged += cost;
        enabled = m_enabled;
    }
    // The spin runs outside the lock so concurrent callers do not wait on one another, and the
    // total grows even when timing is off.
    if (enabled)
        spinFor(cost);
}

void Usb2Timing::setEnabled(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = on;
}

std::chrono::nanoseconds Usb2Timing::charged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_charged;
}

void spinFor(std::chrono::nanoseconds duration)
{
    const auto until = Talvo::Clock::steadyNow() + duration;
    while (Talvo::Clock::steadyNow() < until) { }
}

} // namespace sim
