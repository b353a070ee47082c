// The runs of linechop that the tests start pass its waits counted in ticks
// (the splash, the pauses between deletions) kTestClockSpeed times sooner:
// the test programs set LINECHOP_CLOCK_SPEED for themselves, and so for the
// programs they start, unless it is set already (LINECHOP_CLOCK_SPEED=1 runs
// them all on the real clock).  The speed is tests/CMakeLists.txt's
// (LINECHOP_TEST_CLOCK_SPEED).  A test about those waits, or about what
// happens during one, runs its program OnTheRealClock.
#pragma once

#include <string>
#include <vector>

namespace linechop::testing {

inline constexpr const char* kTestClockSpeed = LINECHOP_TEST_CLOCK_SPEED;

// The command that runs program (its words) on the real clock.
std::vector<std::string> OnTheRealClock(const std::vector<std::string>& program);

}  // namespace linechop::testing
