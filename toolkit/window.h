// WINDOW: a framed window drawn straight into text memory, optionally opening
// from its centre, with a title in its top border and a drop shadow.
#pragma once

#include <cstdint>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

void WINDOW(Machine& m, std::int16_t& top, std::int16_t& left, std::int16_t& bottom, std::int16_t& right,
            std::int16_t& style, std::int16_t& frameColor, std::int16_t& background, std::int16_t& explode,
            std::int16_t& shadow, std::int16_t& titleColor, Text& title, std::int16_t& page, std::int16_t& noWait);

}  // namespace linechop
