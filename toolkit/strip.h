// STRIP: remove blanks (codes 0 to 32) at both ends of a text.
#pragma once

#include "runtime/text.h"

namespace linechop {

void STRIP(Text& text);

}  // namespace linechop
