// Screens as text, for linechop-sim and the golden screen files.
#pragma once

#include <string>

#include "host/screen.h"

namespace linechop {

// 25 lines of UTF-8 glyphs with trailing blanks removed; with attributes, 25
// more lines of 80 two-digit upper-case hex attribute bytes.
std::string DumpScreen(const Screen& screen, bool withAttributes);

}  // namespace linechop
