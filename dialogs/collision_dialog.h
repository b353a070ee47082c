// The output collision dialog: a new base name, deleting the old pieces, or abort.
#pragma once

#include <cstdint>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// reason 1: the first piece exists; reason 2: the base is longer than 5.
void ResolveOutputCollision(Machine& m, Text& outputName, const std::int16_t& reason);

}  // namespace linechop
