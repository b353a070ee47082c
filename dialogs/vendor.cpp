/*
 * Sets the colours before each segment's text; an empty row gives just the line end.
 */
#include "dialogs/vendor.h"

#include "runtime/console.h"

namespace linechop {

void PrintSegments(Machine& m, const SegmentRow& row, CallSite at) {
    for (const Segment& segment : row) {
        SetColors(m, segment.color, 0, 0, at);
        PrintText(m, segment.text, false, at);
    }
    EndLine(m);
}

}  // namespace linechop
