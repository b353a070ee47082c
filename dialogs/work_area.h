// The work area, rows 7 to 20: blanked with 78 blanks a row in the current colours.
#pragma once

#include "runtime/machine.h"

namespace linechop {

void ClearWorkArea(Machine& m);

}  // namespace linechop
