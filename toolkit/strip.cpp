// Placeholder until STRIP is built.
#include "toolkit/strip.h"

namespace linechop {

void STRIP(Text& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    text = text.substr(b, e - b);
}

}  // namespace linechop
