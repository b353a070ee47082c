// The tick clock's pace from the environment, the same on every host.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "host/host_clock.h"

namespace linechop {
namespace {

constexpr std::uint64_t kFastestClock = 1000;

}  // namespace

TickClock TickClockFromEnvironment() {
    TickClock clock;
    const char* given = std::getenv(kClockSpeedSetting);
    if (given == nullptr) return clock;
    std::uint64_t speed = 0;
    const char* end = given + std::strlen(given);
    const auto [stop, error] = std::from_chars(given, end, speed);
    if (error == std::errc() && stop == end && speed >= 1 && speed <= kFastestClock) clock.speed = speed;
    return clock;
}

}  // namespace linechop
