// The hosts' clock (host_clock.cpp on Unix, windows_clock.cpp on Windows):
// the BIOS tick count derived from the monotonic clock, the sleep to the
// next tick, the local time of day and the local date of a file's time, and
// the monotonic nanoseconds that key bytes and frames are timed by.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace linechop {

// The pace of the tick clock: the PC's, or `speed` times that.  For tests,
// LINECHOP_CLOCK_SPEED=N (1 to 1000) lets the waits counted in ticks (the
// splash, the pauses between deletions) pass N times sooner; anything else
// there, or nothing, is the PC's pace.
struct TickClock {
    std::uint64_t speed = 1;
};
inline constexpr const char* kClockSpeedSetting = "LINECHOP_CLOCK_SPEED";
TickClock TickClockFromEnvironment();

// Nanoseconds of the monotonic clock.
long long MonotonicNs();
// The same from the coarse clock (a few milliseconds' grain, much cheaper):
// enough to space frames.
long long CoarseMonotonicNs();
// Ticks since the monotonic clock's start, at 1193182 / 65536 per second
// (times the clock's speed).
std::uint64_t BiosTicks(const TickClock& clock);
// Sleeps until tick `tick` + 1 has begun.  False when a signal cut the sleep
// short (or the clock cannot be slept on).
bool SleepPastTick(const TickClock& clock, std::uint64_t tick);
TimeOfDay LocalTimeOfDay();

// A moment as the system's time zone has it (the date and time a directory
// search reports for a file).
struct LocalDateTime {
    int year = 1970, month = 1, day = 1;  // month 1 to 12, day 1 to 31
    int hours = 0, minutes = 0, seconds = 0;
};
// The local date and time of `secondsSinceEpoch`; false when the system
// cannot tell.
bool LocalDateTimeOf(std::int64_t secondsSinceEpoch, LocalDateTime& local);

}  // namespace linechop
