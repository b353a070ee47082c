// In-place string primitives: every argument by reference, results written
// into the caller's variables.  TrimBlanks and RemoveChars never change the
// text's length: they report the new length and the caller keeps that many
// leading characters (the ones behind it are left as they are).
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace linechop {

// Drops blanks (codes 0 to 32) at the ends that the two low bits of mode
// select: 2 the right end, 1 the left end.  The right end goes first; when
// the whole text is blank the new length is 0.
void TrimBlanks(Text& text, const std::int16_t& mode, std::int16_t& newLength);
// Deletes every occurrence of every character of the removal set; the others
// keep their order.
void RemoveChars(Text& text, const Text& removalSet, std::int16_t& newLength);
// Start and length of one field of the text, fields cut at the delimiter's
// first character.  The field counter is 8 bits wide and wraps, so only the
// low 8 bits of the field number count: fields 1 to 256 are found correctly,
// field 257 answers as field 1.  A field the text does not have gives start
// length + 1 and length 0; an empty delimiter gives length -1 and leaves start.
void LocateField(const Text& text, const Text& delimiter, const std::int16_t& fieldNumber, std::int16_t& start,
                 std::int16_t& length);
// a to z folded to A to Z; every other code is left alone.
void UpperCase(Text& text);

}  // namespace linechop
