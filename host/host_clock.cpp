/*
 * Turns the system's clocks into PC ticks, tick-long sleeps and local times. BiosTicks and
 * SleepPastTick are inverse conversions on the same monotonic clock, so a deadline computed from a
 * tick agrees with the count read back. Nothing is stored between calls; the pace comes in with
 * each TickClock.
 */
#include "host/host_clock.h"

#include <cerrno>
#include <ctime>

namespace linechop {
namespace {

constexpr std::uint64_t kTickNumerator = 1193182;  // ticks per second = 1193182 / 65536
constexpr std::uint64_t kTickDenominator = 65536;

long long NowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

}  // namespace

long long MonotonicNs() { return NowNs(CLOCK_MONOTONIC); }

long long CoarseMonotonicNs() { return NowNs(CLOCK_MONOTONIC_COARSE); }

std::uint64_t BiosTicks(const TickClock& clock) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds are scaled apart: the nanosecond product stays below 1.2e15, well
    // within 64 bits.
    const std::uint64_t scaled = static_cast<std::uint64_t>(ts.tv_sec) * kTickNumerator +
                                 static_cast<std::uint64_t>(ts.tv_nsec) * kTickNumerator / 1'000'000'000ULL;
    return scaled * clock.speed / kTickDenominator;
}

bool SleepPastTick(const TickClock& clock, std::uint64_t tick) {
    // Tick t + 1 begins once the clock has counted (t + 1) x 65536 / speed
    // units of 1 / 1193182 seconds (rounded up: whole units are counted).
    const std::uint64_t units = ((tick + 1) * kTickDenominator + clock.speed - 1) / clock.speed;
    timespec until{};
    until.tv_sec = static_cast<time_t>(units / kTickNumerator);
    // Rounded up because BiosTicks truncates: an earlier deadline could wake before the tick is
    // counted. At speed 1, tick 0 gives 65536 units, about 54.9 ms.
    until.tv_nsec =
        static_cast<long>(((units % kTickNumerator) * 1'000'000'000ULL + kTickNumerator - 1) / kTickNumerator);
    if (until.tv_nsec >= 1'000'000'000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000L;
    }
    // A tick already past returns at once without sleeping. The deadline is absolute, so another
    // round does not lengthen the wait.
    while (BiosTicks(clock) <= tick) {
        const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (result != 0) return false;
    }
    return true;
}

TimeOfDay LocalTimeOfDay() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

bool LocalDateTimeOf(std::int64_t secondsSinceEpoch, LocalDateTime& local) {
    const std::time_t moment = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm broken{};
    // On failure `local` keeps what the caller had in it.
    if (localtime_r(&moment, &broken) == nullptr) return false;
    local = {broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec};
    return true;
}

}  // namespace linechop
