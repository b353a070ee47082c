// Our own notices and credit lines, in one place.  Each credit line is a list
// of segments with the colour each is drawn in.
#pragma once

#include <vector>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

struct Segment {
    Text text;
    int color;
};
using SegmentRow = std::vector<Segment>;

// Row 4 of the title window, inside the frame: 20 characters.
inline const Text kTitleNotice = "(c) LINECHOP Project";
// The right end of the splash banner, columns 62 to 80: 19 characters.
inline const Text kBannerNotice = "LINECHOP Team, 2026";

// Every credit line reads "  C 2026 LINECHOP Project, Support Line 555-0142";
// the "C" after the two leading characters is the copyright mark.

// The usage screen's support line: the name part white, the number red.
inline const SegmentRow kSupportLine = {{"  LINECHOP Project, Support Line ", 15}, {"555-0142", 4}};
// The credit line of the missing-input notice and the file-limit notice:
// two grey characters, the mark and the maker's name white, the rest red.
inline const SegmentRow kGreyLedCreditLine = {
    {"  ", 7}, {"C", 15}, {" 2026 ", 4}, {"LINECHOP Project, Support Line", 15}, {" 555-0142", 4}};
// The credit line of the abort screens: red, the mark and the maker's name white.
inline const SegmentRow kAbortCreditLine = {
    {"  ", 4}, {"C", 15}, {" 2026 ", 4}, {"LINECHOP Project, Support Line", 15}, {" 555-0142", 4}};
// The completion report's credit line: segments alternating red and white.
inline const SegmentRow kReportCreditLine = {
    {"  C 2026 ", 4}, {"LINECHOP Project", 15}, {", Support Line ", 4}, {"555-0142", 15}};

// Writes the segments, each in its colour (background 0, border 0), with a line end.
void PrintSegments(Machine& m, const SegmentRow& row, CallSite at = CallSite::current());

}  // namespace linechop
