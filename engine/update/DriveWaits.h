#pragma once

#include "Clock.h"
#include "DriveTaskData.h"

#include <functional>

namespace Talvo {

// The waits of the bridge tasks after a switch. Deadlines run on the engine's
// steady clock: a wall clock set back or forward by the user must not stretch
// or cut a wait.

// Repeats `search` back to back until it finds a drive or `limit` has passed
// since the first search; returns what the last search found.
DriveHandles searchUntilFound(const std::function<DriveHandles()>& search, Clock::Duration limit);

// Polls every 5 ms until the drive shows a mounted volume or `limit` has
// passed; with `mount`, a drive that is not mounted is asked to mount first on
// every round. True when a volume appeared.
bool waitForVolume(const AbstractDriveEntryPoint& drive, Clock::Duration limit, bool mount);

// Ejects the drive, trying again every 50 ms while the eject reports failure,
// for at most `limit`. True when an eject succeeded.
bool ejectWithin(const AbstractDriveEntryPoint& drive, Clock::Duration limit);

} // namespace Talvo
