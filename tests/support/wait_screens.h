// The screens a run stood on while it waited (SimOptions.recordWaits): the
// screen the user saw when asked for a key or a line.
#pragma once

#include <string>
#include <vector>

#include "support/scenario.h"

namespace linechop::testing {

// The recorded waits of one kind, in order; after a run that ended on an
// error, without the end's own wait for a key.
std::vector<const SimWait*> WaitsOf(const RunResult& result, PresentReason why);
// One row of a recorded screen as UTF-8, trailing blanks removed.
std::string WaitRow(const SimWait& wait, int row);

}  // namespace linechop::testing
