// STRIP: TrimBlanks on both ends, then the text cut to its new length.
#include "toolkit/strip.h"

#include "toolkit/string_primitives.h"

namespace linechop {

void STRIP(Text& text) {
    const std::int16_t bothEnds = 3;
    std::int16_t length = 0;
    TrimBlanks(text, bothEnds, length);
    text.resize(static_cast<std::size_t>(length));
}

}  // namespace linechop
