// Screens drawn as data: a table of rows, each a list of coloured segments that
// starts at a given place or wherever the cursor stands, written with the
// console's SetCursor, SetColors and PrintText and ended with a line end.
#pragma once

#include <vector>

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// The console's colour numbers that the screens use; every change sets
// background 0 and border 0.
namespace color {
inline constexpr int Red = 4;
inline constexpr int Grey = 7;
inline constexpr int LightGreen = 10;
inline constexpr int LightCyan = 11;
inline constexpr int LightRed = 12;
inline constexpr int White = 15;
inline constexpr int BlinkingRed = 28;
// Written in the colours in force: no colour change.
inline constexpr int Current = -1;
}  // namespace color

struct Segment {
    Text text;
    int color;
};
using SegmentRow = std::vector<Segment>;

// A row that begins where the last line end left the cursor.
inline constexpr int kAtCursor = 0;

struct ScreenRow {
    int row = kAtCursor;  // 1..25, or kAtCursor (the column is then ignored)
    int column = 1;
    SegmentRow segments;  // none: only the line end
};
using ScreenRows = std::vector<ScreenRow>;

// Writes the segments, each in its colour, then a line end.
void PrintSegments(Machine& m, const SegmentRow& row, CallSite at = CallSite::current());
// Draws the rows in order.
void DrawRows(Machine& m, const ScreenRows& rows, CallSite at = CallSite::current());
// Rows first to last: 78 blanks from column 1 in the colours in force, each
// line ended.  Columns 79 and 80 keep what they hold.
void BlankRows(Machine& m, int first, int last, CallSite at = CallSite::current());

}  // namespace linechop
