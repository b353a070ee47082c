// The names of the pieces: settling the first name, the base, each piece's name.
#pragma once

#include "driver/run_state.h"
#include "runtime/machine.h"

namespace linechop {

void SettleOutputName(Machine& m, RunState& run);
void TakePieceBase(RunState& run);
// Forms the name of piece run.pieceNumber into run.outputName; past 999 the
// file-limit notice ends the run.
void FormPieceName(Machine& m, RunState& run);

}  // namespace linechop
