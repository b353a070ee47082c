// The names of the pieces: choosing the first name, the base, each piece's name.
#pragma once

#include "driver/run_state.h"
#include "runtime/machine.h"

namespace linechop {

// Chooses run.outputName as the name of the first piece, one that does not
// exist yet; a base too long or a first piece taken goes to the collision dialog.
void ChooseOutputName(Machine& m, RunState& run);
// run.pieceBase: run.outputName up to its first "00" (all of it without one).
void TakePieceBase(Machine& m, RunState& run);
// Forms the name of piece run.pieceNumber into run.outputName; past 999 the
// file-limit notice ends the run.
void FormPieceName(Machine& m, RunState& run);
// The name of piece `number` (1 to 999), formed as FormPieceName forms it.
Text PieceName(Machine& m, const RunState& run, int number);

}  // namespace linechop
