// What linechop-sim prints for a run: the screens at the waits (when kept),
// the final screen, the cursor and the exit status.
#pragma once

#include <string>

#include "host/sim_host.h"
#include "runtime/machine.h"

namespace linechop {

std::string SimTranscript(const SimHost& host, const Machine& machine, int status, bool withAttributes);

}  // namespace linechop
