// Placeholder until the split loop is built: ends the run.
#include "driver/split_loop.h"

#include "runtime/run_end.h"

namespace linechop {

void RunSplitLoop(Machine& m, RunState&) { EndProgram(m); }

}  // namespace linechop
