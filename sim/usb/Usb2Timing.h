#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace sim {

// What a bulk-only command costs on a USB 2.0 high-speed link: three transfers (command block, data,
// status), each in its own 125 us microframe, plus 1/13 microframe for every 512 bytes of data. Every
// bridge model charges its commands here, so the benchmarks set the driver's cost beside one model.
class Usb2Timing
{
public:
    static constexpr std::chrono::nanoseconds kMicroframe { 125000 };

    // Cost of one bulk-only command carrying `dataBytes` bytes in either direction.
    static std::chrono::nanoseconds commandCost(std::size_t dataBytes);

    // Adds the command's cost to the charged total; with the timing on, the calling thread also spends
    // that long, as a real link would hold it.
    void charge(std::size_t dataBytes);
    void setEnabled(bool on);
    std::chrono::nanoseconds charged() const;

private:
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    std::chrono::nanoseconds m_charged { 0 };
};

// Spends `duration` on the steady engine clock without sleeping: a sleep overshoots a microframe by
// more than the microframe itself.
void spinFor(std::chrono::nanoseconds duration);

} // namespace sim
