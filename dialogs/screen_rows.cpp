/*
 * Turns rows of coloured text into console calls: DrawRows places the cursor where a row asks for
 * it, then PrintSegments writes the row.
 */
#include "dialogs/screen_rows.h"

#include "runtime/console.h"
#include "runtime/text_ops.h"

namespace linechop {

void PrintSegments(Machine& m, const SegmentRow& row, CallSite at) {
    for (const Segment& segment : row) {
        if (segment.color != color::Current) SetColors(m, segment.color, 0, 0, at);
        PrintText(m, segment.text, false, at);
    }
    // The empty text adds only the line end, so a row without segments still ends a line.
    PrintText(m, Text(), true, at);
}

void DrawRows(Machine& m, const ScreenRows& rows, CallSite at) {
    for (const ScreenRow& row : rows) {
        if (row.row != kAtCursor) SetCursor(m, row.row, row.column, std::nullopt, at);
        PrintSegments(m, row.segments, at);
    }
}

void BlankRows(Machine& m, int first, int last, CallSite at) {
    const Text blanks = Spaces(m, 78, at);
    // Both ends are included; first above last blanks nothing.
    for (int row = first; row <= last; ++row) {
        SetCursor(m, row, 1, std::nullopt, at);
        PrintText(m, blanks, true, at);
    }
}

}  // namespace linechop
