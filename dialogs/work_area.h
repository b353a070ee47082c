// The work area, rows 7 to 20: blanked with 78 blanks per row in the current colours.
#pragma once

#include "runtime/call_site.h"
#include "runtime/machine.h"

namespace linechop {

inline constexpr int kWorkAreaTop = 7;
inline constexpr int kWorkAreaBottom = 20;

void ClearWorkArea(Machine& m, CallSite at = CallSite::current());

}  // namespace linechop
