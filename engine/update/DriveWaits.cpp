/*
 * Bounded polling loops for the bridge tasks: repeat a search, wait for a mounted volume, and
 * retry an eject. Each loop is limited by a deadline measured on Clock's steady time.
 */
#include "DriveWaits.h"

#include <chrono>

namespace Talvo {

DriveHandles searchUntilFound(const std::function<DriveHandles()>& search, Clock::Duration limit)
{
    const Clock::SteadyTime begin = Clock::steadyNow();
    DriveHandles found;
    // Because this is a do-while, one search always runs even with a zero limit, and nothing
    // sleeps between searches.
    do {
        found = search();
    } while (found.empty() && Clock::steadyNow() - begin < limit);
    return found;
}

bool waitForVolume(const AbstractDriveEntryPoint& drive, Clock::Duration limit, bool mount)
{
    const Clock::SteadyTime deadline = Clock::steadyNow() + limit;
    for (;;) {
        // The sleep comes first and the volume check runs before the deadline check, so even a
        // zero limit gives one full 5 ms round.
        Clock::sleepFor(std::chrono::milliseconds(5));
        if (mount && !drive.getMounted())
            drive.tryMount();
        if (!drive.getMountedVolumes().empty())
            return true;
        if (Clock::steadyNow() >= deadline)
            return false;
    }
}

bool ejectWithin(const AbstractDriveEntryPoint& drive, Clock::Duration limit)
{
    const Clock::SteadyTime deadline = Clock::steadyNow() + limit;
    while (!drive.safeEject()) {
        if (Clock::steadyNow() >= deadline)
            return false;
        Clock::sleepFor(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace Talvo
