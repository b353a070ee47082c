#include "support/wait_screens.h"

#include <sstream>

#include "tools/screen_dump.h"

namespace linechop::testing {

std::vector<const SimWait*> WaitsOf(const RunResult& result, PresentReason why) {
    const std::vector<SimWait>& all = result.host->waits();
    std::size_t count = all.size();
    // A run that ended on an error at the console waited last for the key
    // that returns to the system: that wait is the end's, not the program's.
    const Machine& m = *result.machine;
    if (m.pendingError != 0 && m.standardInputIsConsole && m.standardOutputIsConsole && count > 0 &&
        all.back().why == PresentReason::KeyWait)
        --count;
    std::vector<const SimWait*> waits;
    for (std::size_t k = 0; k < count; ++k)
        if (all[k].why == why) waits.push_back(&all[k]);
    return waits;
}

std::string WaitRow(const SimWait& wait, int row) {
    std::istringstream lines(DumpScreen(wait.screen, false));
    std::string line;
    for (int i = 1; i <= row && std::getline(lines, line); ++i) {}
    return line;
}

}  // namespace linechop::testing
