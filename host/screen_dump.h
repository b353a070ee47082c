// Screens as text, for linechop-sim, the golden screen files and the SVG pictures.
#pragma once

#include <string>

#include "host/screen.h"

namespace linechop {

// 25 lines of UTF-8 glyphs with trailing blanks removed; with attributes, 25
// more lines of 80 two-digit upper-case hex attribute bytes.
std::string DumpScreen(const Screen& screen, bool withAttributes);
// The visible screen as an SVG picture in the real colours and glyphs.
std::string ScreenSvg(const Screen& screen, const CursorView& cursor);

}  // namespace linechop
