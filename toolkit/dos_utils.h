// Small services of the system, the keyboard and the clock.  None stops the
// program: failures come back as values.
#pragma once

#include <cstdint>

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// -1 when the name can be opened for reading (a directory cannot), else 0.
void FileExists(Machine& m, const Text& name, std::int16_t& exists);
// 0 when deleted, else the system's code (2 for an empty name).
void DeleteFile(Machine& m, const Text& name, std::int16_t& status);
// 0 when an ordinary file matches; the entry is kept in the search record.
void FindFirstFile(Machine& m, const Text& pattern, const std::int16_t& attribute, std::int16_t& status);
// The found name into the first characters of name (at least 12 long).
void FoundFileName(Machine& m, Text& name, std::int16_t& length);
// Wait for a key of the allowed set (letters folded); no echo.  With no
// keyboard at all, error 62.
void GetChoiceKey(Machine& m, const Text& allowed, Text& key, CallSite at = CallSite::current());
// seconds x 18 clock ticks.
void WaitSeconds(Machine& m, const std::uint16_t& seconds);

}  // namespace linechop
