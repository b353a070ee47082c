#include "support/test_clock.h"

#include <cstdlib>

#include "host/host_clock.h"

namespace linechop::testing {
namespace {

// Before main, so that every test and every program it starts has it.
[[maybe_unused]] const bool kClockSet = ::setenv(kClockSpeedSetting, kTestClockSpeed, 0) == 0;

}  // namespace

std::vector<std::string> OnTheRealClock(const std::vector<std::string>& program) {
    std::vector<std::string> command = {"env", "-u", kClockSpeedSetting};
    command.insert(command.end(), program.begin(), program.end());
    return command;
}

}  // namespace linechop::testing
