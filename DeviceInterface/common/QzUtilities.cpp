/*
 * Routes the library's monotonic time and its sleeps through Talvo::Clock, in millisecond or
 * microsecond units.
 */
#include "QzUtilities.h"

#include "Clock.h"

#include <chrono>

unsigned long long milliseconds_now()
{
    const auto since = Talvo::Clock::steadyNow().time_since_epoch();
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SleepMilliseconds(unsigned long long milliseconds)
{
    Talvo::Clock::sleepFor(std::chrono::milliseconds(milliseconds));
}

void Qz_delay(int milliseconds)
{
    // Zero or negative delays return at once. The count is widened before the multiply so large
    // values do not overflow an int.
    if (milliseconds > 0)
        Talvo::Clock::sleepFor(std::chrono::microseconds(static_cast<long long>(milliseconds) * 1000));
}

// Always true here.
bool HasRequiredDriveAccess()
{
    return true;
}
