// One whole run, from the splash to the end.
#pragma once

#include "driver/run_state.h"
#include "runtime/host/host.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// Runs LINECHOP with the command tail (code page 437) on the host; returns the exit status.
int RunLinechop(Host& host, const Text& commandTail);
// The same on a machine made by the caller, who can then look at its final state.
int RunLinechop(Machine& machine);

// The line count from the third command field: 300 without one; a value
// from 30 to 9999 rounded (halves to even); anything else goes to the
// line-count prompt with code 1 (above 9999) or 2 (below 30, or no number).
void SettleLineCount(Machine& m, RunState& run);

}  // namespace linechop
