// Number texts, the numeric value of a text, rounding, the command tail, the
// time text and the pseudo-random generator.
#pragma once

#include <cstdint>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// " 300", " 0", "-5": a blank or a minus sign, then the digits.
Text NumberText(std::int16_t value);
// The value of the number at the start of the text; error 6 on overflow.
double ValueOf(Machine& m, const Text& text, CallSite at = CallSite::current());
// The nearest integer, halves to the even neighbour.
std::int16_t RoundToInteger(double value);
double FloorReal(double value);
// The command tail: leading blanks dropped, a to z folded to upper case.
Text CommandTail(const Machine& m);
// "hh:mm:ss" from the host's time of day, hundredths of 50 and up rounding the seconds.
Text TimeText(Machine& m);
Text TimeText(const TimeOfDay& time);
void SeedRandom(Machine& m, const Text& seed, CallSite at = CallSite::current());
float NextRandom(Machine& m);

}  // namespace linechop
