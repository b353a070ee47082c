// Placeholder until the collision dialog is built: ends the run.
#include "dialogs/collision_dialog.h"

#include "runtime/run_end.h"

namespace linechop {

void ResolveOutputCollision(Machine& m, Text&, const std::int16_t&) { EndProgram(m); }

}  // namespace linechop
