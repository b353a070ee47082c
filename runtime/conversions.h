// Number texts, the numeric value of a text, rounding, the command tail, the
// time text and the pseudo-random generator.
#pragma once

#include <cstdint>

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// " 300", " 0", "-5": a blank or a minus sign, then the digits.
Text NumberText(std::int16_t value);

// The value of the number at the start of the text; the scan stops at the
// first character that does not fit and never fails, except that a magnitude
// of 1.7976931348623157E+308 or more is error 6, "Overflow".
//  - Blanks, tabs and line feeds before the number are skipped.
//  - "&H" hexadecimal, "&O" or a bare "&" octal, an optional sign after the
//    prefix; the digits make an unsigned 32-bit value (more digits wrap it),
//    negated for "-"; a value whose upper 16 bits are zero is read as a signed
//    16-bit number ("&HFFFF" is -1), any other as a signed 32-bit one.
//  - Otherwise decimal, blanks, tabs, line feeds and carriage returns skipped
//    anywhere in it: a sign, digits with at most one point, 18 significant
//    digits kept (the rest only scale), then an optional exponent: "E" or "D",
//    a sign and digits.  The exponent's value is that of its longest leading
//    run of digits not above 32767; later digits are read and ignored.
//  - The result is the nearest double; values too small for any nonzero
//    double are 0.  No digits at all give 0.
double ValueOf(Machine& m, const Text& text, CallSite at = CallSite::current());

// The nearest integer, halves to the even neighbour.  Values beyond the
// 16-bit range give its nearer end; a NaN gives 0.
std::int16_t RoundToInteger(double value);
double FloorReal(double value);

// The command tail: leading blanks (character 32) dropped, a to z folded to
// upper case, the rest kept; at most 32767 characters, as every text.
Text CommandTail(const Machine& m);

// "hh:mm:ss" from the time of day; hundredths of 50 and up round the seconds
// up, carrying into the minutes and hours.  The clock wraps at midnight:
// 23:59:59.50 reads "00:00:00".
Text TimeText(Machine& m);
Text TimeText(const TimeOfDay& time);

// Characters 5-6 and 7-8 of the seed, each pair a little-endian 16-bit
// number, are xor-ed into bits 8 to 23 of the state; bits 0 to 7 stay.  A
// seed shorter than 8 characters is error 5.
void SeedRandom(Machine& m, const Text& seed, CallSite at = CallSite::current());
// The next value of the 24-bit generator, 0 <= r < 1.
float NextRandom(Machine& m);

}  // namespace linechop
