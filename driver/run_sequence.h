// One whole run, from the splash to the end.
#pragma once

#include "driver/run_state.h"
#include "host/host.h"
#include "runtime/io/piece_writer.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// Runs LINECHOP with the command tail (code page 437) on the host; returns
// the exit status.  The options say how the pieces are written (tests and
// linechop-sim choose; the program takes what pays).
int RunLinechop(Host& host, const Text& commandTail, const PieceWriterOptions& options = {});
// The same on a machine made by the caller, who can then look at its final state.
int RunLinechop(Machine& machine, const PieceWriterOptions& options = {});

// The line count from the third command field: 300 without one; a value
// from 30 to 9999 rounded (halves to even); anything else goes to the
// line-count prompt with code 1 (above 9999) or 2 (below 30, or no number).
void DecideLineCount(Machine& m, RunState& run);

}  // namespace linechop
