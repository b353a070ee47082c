// The terminal host's tick clock: the pace a test may set, and ticks that
// follow it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/host_clock.h"

namespace linechop {
namespace {

TEST(TickClock, TheSpeedComesFromTheSettingOrIsThePcs) {
    struct Case {
        const char* given;  // nullptr: not set
        std::uint64_t speed;
    };
    const Case cases[] = {
        {nullptr, 1}, {"1", 1}, {"20", 20}, {"1000", 1000}, {"1001", 1}, {"0", 1},
        {"-5", 1},    {"", 1},  {"20x", 1}, {" 20", 1},     {"2.5", 1},  {"99999999999999999999999", 1},
    };
    const char* const kept = std::getenv(kClockSpeedSetting);
    const std::string before = kept ? kept : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(not set)");
        if (c.given) ::setenv(kClockSpeedSetting, c.given, 1);
        else ::unsetenv(kClockSpeedSetting);
        EXPECT_EQ(TickClockFromEnvironment().speed, c.speed);
    }
    if (kept) ::setenv(kClockSpeedSetting, before.c_str(), 1);
    else ::unsetenv(kClockSpeedSetting);
}

// A faster clock counts its ticks faster from the same start, and a sleep
// ends once the next tick has begun, at every speed.
TEST(TickClock, TicksAndSleepsKeepToTheSpeed) {
    for (const std::uint64_t speed : {1, 3, 20, 1000}) {
        SCOPED_TRACE(speed);
        const TickClock clock{speed};
        const std::uint64_t pcsBefore = BiosTicks(TickClock{});
        const std::uint64_t fast = BiosTicks(clock);
        const std::uint64_t pcsAfter = BiosTicks(TickClock{});
        EXPECT_GE(fast, pcsBefore * speed);
        EXPECT_LT(fast, (pcsAfter + 1) * speed);
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t tick = BiosTicks(clock);
            ASSERT_TRUE(SleepPastTick(clock, tick));
            EXPECT_GT(BiosTicks(clock), tick);
        }
    }
}

// The sleeps keep to the fast clock too: twenty of its ticks at 1000 times
// the pace are about a millisecond, where the PC's twenty are 1.1 seconds.
TEST(TickClock, SleepsAtTheFastPaceAreShort) {
    const TickClock clock{1000};
    const long long start = MonotonicNs();
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(SleepPastTick(clock, BiosTicks(clock)));
    EXPECT_LT(MonotonicNs() - start, 500'000'000LL);
}

}  // namespace
}  // namespace linechop
