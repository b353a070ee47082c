// PARSDLIM: cut a text at a one-character delimiter into a field list.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace linechop {

// On success the field list holds exactly count + 1 elements: element 0
// empty, elements 1 to count the fields in their order.  A non-zero trim mode
// trims each field as TrimBlanks does with that mode.  An empty text, a
// delimiter that is not exactly one character, or a text with more fields
// than a 16-bit count holds gives count 0 and leaves the field list as it was.
void PARSDLIM(const Text& text, const Text& delimiter, FieldList& fields, std::int16_t& count,
              const std::int16_t& trimMode);

}  // namespace linechop
