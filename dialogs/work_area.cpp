/*
 * Hands the work area's fixed bounds to BlankRows: fourteen rows.
 */
#include "dialogs/work_area.h"

#include "dialogs/screen_rows.h"

namespace linechop {

void ClearWorkArea(Machine& m, CallSite at) { BlankRows(m, kWorkAreaTop, kWorkAreaBottom, at); }

}  // namespace linechop
