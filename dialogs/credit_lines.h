// Our own notices and credit lines, in one place.  Each credit line is a list
// of segments with the colour each is drawn in.
#pragma once

#include "dialogs/screen_rows.h"
#include "runtime/text.h"

namespace linechop {

// Row 4 of the title window, columns 4 to 23, inside the frame.
inline constexpr char kTitleNoticeText[] = "(c) LINECHOP Project";
static_assert(sizeof kTitleNoticeText - 1 == 20, "the title notice fills columns 4 to 23");
inline const Text kTitleNotice = kTitleNoticeText;

// The right end of the splash banner, columns 62 to 80.
inline constexpr char kBannerNoticeText[] = "(c)LINECHOP Project";
static_assert(sizeof kBannerNoticeText - 1 == 19, "the banner notice fills columns 62 to 80");
inline const Text kBannerNotice = kBannerNoticeText;

// Every credit line reads "  C 2026 LINECHOP Project, Support Line 555-0142";
// the "C" after the two leading blanks is the copyright mark.

// The usage screen's support line: the name part white, the number red.
inline const SegmentRow kSupportLine = {{"  LINECHOP Project, Support Line ", color::White}, {"555-0142", color::Red}};
// The missing-input notice and the file-limit notice: the first two
// characters grey, the mark and the maker's name with its support label
// white, the rest red.
inline const SegmentRow kGreyLedCreditLine = {{"  ", color::Grey},
                                              {"C", color::White},
                                              {" 2026 ", color::Red},
                                              {"LINECHOP Project, Support Line", color::White},
                                              {" 555-0142", color::Red}};
// The abort screens: red, but for the mark and the maker's name with its
// support label, which are white.
inline const SegmentRow kAbortCreditLine = {{"  ", color::Red},
                                            {"C", color::White},
                                            {" 2026 ", color::Red},
                                            {"LINECHOP Project, Support Line", color::White},
                                            {" 555-0142", color::Red}};
// The completion report: segments alternating red and white, red first.
inline const SegmentRow kReportCreditLine = {{"  C 2026 ", color::Red},
                                             {"LINECHOP Project", color::White},
                                             {", Support Line ", color::Red},
                                             {"555-0142", color::White}};

}  // namespace linechop
