// Placeholder until the system utilities are built.
#include "toolkit/dos_utils.h"

#include <unistd.h>

#include "runtime/console.h"
#include "runtime/run_end.h"

namespace linechop {

void FileExists(Machine&, const Text& name, std::int16_t& exists) {
    exists = (!name.empty() && ::access(name.c_str(), R_OK) == 0) ? -1 : 0;
}
void DeleteFile(Machine&, const Text&, std::int16_t& status) { status = 2; }
void FindFirstFile(Machine&, const Text&, const std::int16_t&, std::int16_t& status) { status = 18; }
void FoundFileName(Machine&, Text&, std::int16_t& length) { length = 0; }
void GetChoiceKey(Machine& m, const Text&, Text&, CallSite at) { RaiseRuntimeError(m, 62, at); }
void WaitSeconds(Machine& m, const std::uint16_t& seconds) {
    if (seconds == 0) return;
    Present(m, PresentReason::ClockWait);
    std::uint32_t ticks = static_cast<std::uint32_t>(seconds) * 18;
    std::uint32_t last = m.host.tickCount();
    while (ticks > 0) {
        m.host.sleepUntilNextTick();
        CheckSignals(m);
        std::uint32_t now = m.host.tickCount();
        if ((now & 0xFFFF) != (last & 0xFFFF)) --ticks;
        last = now;
    }
}

}  // namespace linechop
