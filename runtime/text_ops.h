// Operations on texts; positions count from 1.  The ones that can fail raise
// error 5, "Illegal function call", and error 14, "Out of string space", when
// there is no memory for the text they make.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

enum class Order { Less, Equal, Greater };

int TextLength(const Text& s);
// a followed by b; a result longer than 32767 characters is error 5.
Text JoinText(Machine& m, const Text& a, const Text& b, CallSite at = CallSite::current());
// Bytes compared as unsigned values; on a common prefix the shorter text is less.
Order CompareText(const Text& a, const Text& b);
Text TakeLeft(Machine& m, const Text& s, int n, CallSite at = CallSite::current());
Text TakeRight(Machine& m, const Text& s, int n, CallSite at = CallSite::current());
// From position start, at most n characters; start past the end gives the empty text.
Text TakeMiddle(Machine& m, const Text& s, int start, int n, CallSite at = CallSite::current());
// Copies source over target from position start, never changing target's
// length.  An omitted n (kAsManyAsFit) copies as many characters as fit.
inline constexpr std::nullopt_t kAsManyAsFit = std::nullopt;
void OverwriteMiddle(Machine& m, Text& target, int start, const Text& source, std::optional<int> n = kAsManyAsFit,
                     CallSite at = CallSite::current());
// Position of the first occurrence of t in s, 0 if none (and 0 for an empty s;
// an empty t is found at 1 in any other s).
int FindText(const Text& s, const Text& t);
Text CharText(Machine& m, int code, CallSite at = CallSite::current());
Text Spaces(Machine& m, int n, CallSite at = CallSite::current());
// n copies of the character with the low 8 bits of code.
Text RepeatChar(Machine& m, int n, int code, CallSite at = CallSite::current());

}  // namespace linechop
