// The clock of host_clock.h on Windows: the BIOS tick count from the
// performance counter, sleeps that a control event cuts short, the local
// time of day and the local date of a file's time.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>

#include "host/host_clock.h"
#include "host/windows_control_events.h"

namespace linechop {
namespace {

constexpr std::uint64_t kTickNumerator = 1193182;  // ticks a second = 1193182 / 65536
constexpr std::uint64_t kTickDenominator = 65536;

std::uint64_t CounterFrequency() {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(frequency.QuadPart);
}

std::uint64_t Counter() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart);
}

// The counter's count scaled by numerator / denominator without overflow.
std::uint64_t Scaled(std::uint64_t count, std::uint64_t numerator, std::uint64_t denominator) {
    return count / denominator * numerator + count % denominator * numerator / denominator;
}

}  // namespace

long long MonotonicNs() {
    static const std::uint64_t frequency = CounterFrequency();
    return static_cast<long long>(Scaled(Counter(), 1'000'000'000ULL, frequency));
}

long long CoarseMonotonicNs() { return static_cast<long long>(::GetTickCount64()) * 1'000'000LL; }

std::uint64_t BiosTicks(const TickClock& clock) {
    static const std::uint64_t frequency = CounterFrequency();
    return Scaled(Counter(), kTickNumerator * clock.speed, frequency) / kTickDenominator;
}

bool SleepPastTick(const TickClock& clock, std::uint64_t tick) {
    for (;;) {
        const std::uint64_t now = BiosTicks(clock);
        if (now > tick) return true;
        // Tick t + 1 begins at (t + 1) x 65536 / (1193182 x speed) seconds.
        const std::uint64_t untilNs =
            Scaled((tick + 1) * kTickDenominator, 1'000'000'000ULL, kTickNumerator * clock.speed);
        const long long leftNs = static_cast<long long>(untilNs) - MonotonicNs();
        const DWORD ms = leftNs <= 0 ? 1 : static_cast<DWORD>((leftNs + 999'999) / 1'000'000);
        HANDLE wake = static_cast<HANDLE>(ControlWakeEvent());
        if (wake == nullptr) {
            ::Sleep(ms);
        } else if (::WaitForSingleObject(wake, ms) == WAIT_OBJECT_0) {
            // Woken for the run: it looks at why (a key the handler queued
            // waits in its queue, not in the wake).
            return false;
        }
    }
}

TimeOfDay LocalTimeOfDay() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wHour, local.wMinute, local.wSecond, local.wMilliseconds / 10};
}

bool LocalDateTimeOf(std::int64_t secondsSinceEpoch, LocalDateTime& local) {
    // The system's time counts 100 ns from 1601; the zone's rules of that
    // date (daylight saving time included) make it local.
    constexpr std::int64_t kEpochIn1601Units = 116'444'736'000'000'000LL;
    constexpr std::int64_t kUnitsPerSecond = 10'000'000;
    constexpr std::int64_t kLatest = (INT64_MAX - kEpochIn1601Units) / kUnitsPerSecond;
    if (secondsSinceEpoch < -kEpochIn1601Units / kUnitsPerSecond || secondsSinceEpoch > kLatest) return false;
    const std::uint64_t units = static_cast<std::uint64_t>(secondsSinceEpoch * kUnitsPerSecond + kEpochIn1601Units);
    const FILETIME moment{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
    SYSTEMTIME universal{}, zoned{};
    if (!::FileTimeToSystemTime(&moment, &universal) || !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &zoned))
        return false;
    local = {zoned.wYear, zoned.wMonth, zoned.wDay, zoned.wHour, zoned.wMinute, zoned.wSecond};
    return true;
}

}  // namespace linechop
