// The opening splash: starfield, banner, two double-line boxes, ten counted seconds.
#pragma once

#include <cstdint>

#include "runtime/machine.h"

namespace linechop {

void ShowSplash(Machine& m);
void DrawDoubleBox(Machine& m, const std::int16_t& top, const std::int16_t& bottom, const std::int16_t& left,
                   const std::int16_t& right);

}  // namespace linechop
