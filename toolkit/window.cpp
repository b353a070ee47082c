// Placeholder until the framed window is built: draws nothing.
#include "toolkit/window.h"

namespace linechop {

void WINDOW(Machine& m, std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&,
            std::int16_t&, std::int16_t& explode, std::int16_t& shadow, std::int16_t&, Text& title, std::int16_t&,
            std::int16_t&) {
    m.console.cursorVisible = false;
    explode = 0;
    shadow = 0;
    title.clear();
}

}  // namespace linechop
