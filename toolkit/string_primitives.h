// In-place string primitives: every argument by reference, results written
// into the caller's variables.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace linechop {

// Mode bit 2: the right end; bit 1: the left end.  Blanks are codes 0 to 32.
void TrimBlanks(Text& text, const std::int16_t& mode, std::int16_t& newLength);
void RemoveChars(Text& text, const Text& removalSet, std::int16_t& newLength);
void LocateField(const Text& text, const Text& delimiter, const std::int16_t& fieldNumber,
                 std::int16_t& start, std::int16_t& length);
void UpperCase(Text& text);

}  // namespace linechop
