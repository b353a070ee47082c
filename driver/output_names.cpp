// Placeholder until the output names are built.
#include "driver/output_names.h"

namespace linechop {

void SettleOutputName(Machine&, RunState& run) { run.outputName = "SPLIT001.OUT"; }
void TakePieceBase(RunState& run) { run.pieceBase = "SPLIT"; }
void FormPieceName(Machine&, RunState& run) { run.outputName = run.pieceBase + "001.OUT"; }

}  // namespace linechop
