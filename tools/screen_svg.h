// Screens as pictures, for linechop-sim and the README.
#pragma once

#include <string>

#include "host/screen.h"

namespace linechop {

// The visible screen as an SVG picture in the real colours and glyphs.
std::string ScreenSvg(const Screen& screen, const CursorView& cursor);

}  // namespace linechop
