// Operations on texts; positions count from 1.  The ones that can fail raise
// error 5, "Illegal function call".
#pragma once

#include <cstdint>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

enum class Order { Less, Equal, Greater };

int TextLength(const Text& s);
Text JoinText(Machine& m, const Text& a, const Text& b, CallSite at = CallSite::current());
Order CompareText(const Text& a, const Text& b);
Text TakeLeft(Machine& m, const Text& s, int n, CallSite at = CallSite::current());
Text TakeRight(Machine& m, const Text& s, int n, CallSite at = CallSite::current());
Text TakeMiddle(Machine& m, const Text& s, int start, int n, CallSite at = CallSite::current());
// n < 0 means "as many as fit" (the omitted count).
void OverwriteMiddle(Machine& m, Text& target, int start, const Text& source, int n = -1,
                     CallSite at = CallSite::current());
inline constexpr int kAsManyAsFit = -1;
int FindText(const Text& s, const Text& t);
Text CharText(Machine& m, int code, CallSite at = CallSite::current());
Text Spaces(Machine& m, int n, CallSite at = CallSite::current());
Text RepeatChar(Machine& m, int n, int code, CallSite at = CallSite::current());

}  // namespace linechop
