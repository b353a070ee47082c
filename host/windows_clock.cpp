// The clock of host_clock.h on Windows: the BIOS tick count from the
// performance counter, sleeps that a control event cuts short, and the
// local time of day.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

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

std::uint64_t BiosTicks() {
    static const std::uint64_t frequency = CounterFrequency();
    return Scaled(Counter(), kTickNumerator, frequency) / kTickDenominator;
}

bool SleepPastTick(std::uint64_t tick) {
    for (;;) {
        const std::uint64_t now = BiosTicks();
        if (now > tick) return true;
        // Tick t + 1 begins at (t + 1) x 65536 / 1193182 seconds.
        const std::uint64_t untilNs = (tick + 1) * kTickDenominator * 1'000'000'000ULL / kTickNumerator;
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

}  // namespace linechop
