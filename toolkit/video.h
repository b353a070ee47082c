// Direct writes into text memory: they neither move the console's cursor nor
// change its colours.
#pragma once

#include <cstdint>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

void VideoPrint(Machine& m, const Text& text, const std::int16_t& row, const std::int16_t& column,
                const std::int16_t& attribute, const std::int16_t& page, const std::int16_t& noWait);
void FillScreenArea(Machine& m, const std::int16_t& top, const std::int16_t& left, const std::int16_t& bottom,
                    const std::int16_t& right, const std::int16_t& attribute, const std::int16_t& page,
                    const std::int16_t& noWait);
void MakeAttribute(const std::int16_t& foreground, const std::int16_t& background, std::int16_t& attribute);

}  // namespace linechop
