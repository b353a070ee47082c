// The terminal host's clock: the BIOS tick count derived from the monotonic
// clock, the sleep to the next tick, the local time of day, and the
// monotonic nanoseconds that key bytes and frames are timed by.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace linechop {

// Nanoseconds of the monotonic clock.
long long MonotonicNs();
// The same from the coarse clock (a few milliseconds' grain, much cheaper):
// enough to space frames.
long long CoarseMonotonicNs();
// Ticks since the monotonic clock's start, at 1193182 / 65536 a second.
std::uint64_t BiosTicks();
// Sleeps until tick `tick` + 1 has begun.  False when a signal cut the sleep
// short (or the clock cannot be slept on).
bool SleepPastTick(std::uint64_t tick);
TimeOfDay LocalTimeOfDay();

}  // namespace linechop
