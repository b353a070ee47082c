// One whole run, from the splash to the end.
#pragma once

#include "runtime/host/host.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// Runs LINECHOP with the command tail (code page 437) on the host; returns the exit status.
int RunLinechop(Host& host, const Text& commandTail);
// The same on a machine made by the caller, who can then look at its final state.
int RunLinechop(Machine& machine);

}  // namespace linechop
