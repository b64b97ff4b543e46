#pragma once

// Timing helpers of the device-access library. Every sleep goes through the engine clock.

// A monotonic millisecond count.
unsigned long long milliseconds_now();
void SleepMilliseconds(unsigned long long milliseconds);
void Qz_delay(int milliseconds);
// The library needs no further rights on this system.
bool HasRequiredDriveAccess();
