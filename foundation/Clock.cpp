#include "Clock.h"

#include <atomic>
#include <thread>

namespace Talvo {

namespace {

// Clock time = anchor + (real time - real anchor) * factor, for both the steady and the system clock.
// A stepped clock does not run with real time: only sleeps move its anchors.
struct Scale {
    double factor = 1.0;
    bool stepped = false;
    std::chrono::steady_clock::time_point realSteady{};
    std::chrono::steady_clock::time_point clockSteady{};
    std::chrono::system_clock::time_point realSystem{};
    std::chrono::system_clock::time_point clockSystem{};
};

std::mutex& scaleMutex()
{
    static std::mutex m;
    return m;
}

Scale& scaleState()
{
    static Scale s;
    return s;
}

// Fast path: no lock at all while the real clock is in use.
std::atomic<bool> g_scaled{false};

template <class TimePoint>
TimePoint scaled(TimePoint real, TimePoint realAnchor, TimePoint clockAnchor, double factor)
{
    const auto elapsed = std::chrono::duration<double, std::nano>(real - realAnchor) * factor;
    return clockAnchor + std::chrono::duration_cast<typename TimePoint::duration>(elapsed);
}

// How fast clock time runs against real time.
double pace(const Scale& s)
{
    return s.stepped ? 0.0 : s.factor;
}

// Anchors both clocks at their readings of this moment, before a change of speed or mode, so that they
// stay monotonic across it.
void reanchor(Scale& s)
{
    const auto realSteady = std::chrono::steady_clock::now();
    const auto realSystem = std::chrono::system_clock::now();
    const bool wasScaled = g_scaled.load(std::memory_order_relaxed);
    s.clockSteady = wasScaled ? scaled(realSteady, s.realSteady, s.clockSteady, pace(s)) : realSteady;
    s.clockSystem = wasScaled ? scaled(realSystem, s.realSystem, s.clockSystem, pace(s)) : realSystem;
    s.realSteady = realSteady;
    s.realSystem = realSystem;
}

// Returns the previous mode.
bool setStepped(bool stepped)
{
    std::lock_guard<std::mutex> lock(scaleMutex());
    Scale& s = scaleState();
    reanchor(s);
    const bool previous = s.stepped;
    s.stepped = stepped;
    g_scaled.store(true, std::memory_order_release);
    return previous;
}

// On a stepped clock a sleep takes no real time: it moves the clock to its deadline, if that lies ahead.
// False on a clock that runs.
bool stepTo(Clock::SteadyTime deadline)
{
    if (!g_scaled.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(scaleMutex());
    Scale& s = scaleState();
    if (!s.stepped)
        return false;
    if (deadline > s.clockSteady) {
        s.clockSystem += std::chrono::duration_cast<std::chrono::system_clock::duration>(deadline - s.clockSteady);
        s.clockSteady = deadline;
    }
    return true;
}

} // namespace

Clock::SystemTime Clock::now()
{
    const auto real = std::chrono::system_clock::now();
    if (!g_scaled.load(std::memory_order_acquire))
        return real;
    std::lock_guard<std::mutex> lock(scaleMutex());
    const Scale& s = scaleState();
    return scaled(real, s.realSystem, s.clockSystem, pace(s));
}

Clock::SteadyTime Clock::steadyNow()
{
    const auto real = std::chrono::steady_clock::now();
    if (!g_scaled.load(std::memory_order_acquire))
        return real;
    std::lock_guard<std::mutex> lock(scaleMutex());
    const Scale& s = scaleState();
    return scaled(real, s.realSteady, s.clockSteady, pace(s));
}

double Clock::factor()
{
    if (!g_scaled.load(std::memory_order_acquire))
        return 1.0;
    std::lock_guard<std::mutex> lock(scaleMutex());
    return scaleState().factor;
}

Clock::Duration Clock::toReal(Duration d)
{
    const double f = factor();
    if (f == 1.0)
        return d;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(d) / f);
}

void Clock::sleepFor(Duration d)
{
    if (d <= Duration::zero())
        return;
    sleepUntil(steadyNow() + d);
}

void Clock::sleepUntil(SteadyTime deadline)
{
    // Re-read the clock after each sleep: the factor may change while a thread sleeps.
    for (;;) {
        if (stepTo(deadline))
            return;
        const Duration left = deadline - steadyNow();
        if (left <= Duration::zero())
            return;
        std::this_thread::sleep_for(toReal(left));
    }
}

void Clock::setFactor(double factor)
{
    if (!(factor > 0.0))
        factor = 1.0;
    std::lock_guard<std::mutex> lock(scaleMutex());
    Scale& s = scaleState();
    const bool wasScaled = g_scaled.load(std::memory_order_relaxed);
    reanchor(s);
    s.factor = factor;
    // Once scaled, stay on the locked path: readers must never mix anchors of two settings.
    g_scaled.store(wasScaled || factor != 1.0, std::memory_order_release);
}

void Clock::shiftSystemTime(Duration d)
{
    std::lock_guard<std::mutex> lock(scaleMutex());
    Scale& s = scaleState();
    if (!g_scaled.load(std::memory_order_relaxed)) {
        // Anchor the identity mapping first, so that the shift is all that changes.
        s.realSteady = s.clockSteady = std::chrono::steady_clock::now();
        s.realSystem = s.clockSystem = std::chrono::system_clock::now();
        s.factor = 1.0;
    }
    s.clockSystem += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    g_scaled.store(true, std::memory_order_release);
}

ScopedClockFactor::ScopedClockFactor(double factor) : m_previous(Clock::factor())
{
    Clock::setFactor(factor);
}

ScopedClockFactor::~ScopedClockFactor()
{
    Clock::setFactor(m_previous);
}

ScopedSteppedClock::ScopedSteppedClock()
    : m_previous(setStepped(true))
{
}

ScopedSteppedClock::~ScopedSteppedClock()
{
    setStepped(m_previous);
}

} // namespace Talvo
