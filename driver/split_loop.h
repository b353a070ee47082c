// The split loop and its completion report; ends the run.
#pragma once

#include "driver/run_state.h"
#include "runtime/io/piece_writer.h"
#include "runtime/machine.h"

namespace linechop {

[[noreturn]] void RunSplitLoop(Machine& m, RunState& run, const PieceWriterOptions& options);

}  // namespace linechop
