// Placeholder until the SVG pictures are built.
#include "runtime/host/screen_dump.h"

namespace linechop {

std::string ScreenSvg(const Screen&, const CursorView&) { return "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"; }

}  // namespace linechop
