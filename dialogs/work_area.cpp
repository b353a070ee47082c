#include "dialogs/work_area.h"

#include "runtime/console.h"
#include "runtime/text_ops.h"

namespace linechop {

void ClearWorkArea(Machine& m) {
    for (int row = 7; row <= 20; ++row) {
        SetCursor(m, row, 1);
        PrintText(m, Spaces(m, 78), true);
    }
}

}  // namespace linechop
