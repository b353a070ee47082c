// PARSDLIM: cut a text at a one-character delimiter into a field list.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace linechop {

void PARSDLIM(const Text& text, const Text& delimiter, FieldList& fields, std::int16_t& count,
              const std::int16_t& trimMode);

}  // namespace linechop
