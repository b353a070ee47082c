// What the terminal host asks of its surroundings before it draws: whether
// the locale's character set is UTF-8, and whether the terminal can place
// the cursor (TERM and its terminfo entry).  The keys are decoded without
// the terminal database; only this yes or no is read from it.
#pragma once

#include <string>

namespace linechop {

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG) is UTF-8.  A locale that is not installed goes by its name.
bool LocaleIsUtf8();

// Empty when the terminal TERM names can place the cursor, or when nothing
// says it cannot (an entry not found); else why not, in one line.
std::string CursorPlacementProblem(const char* term);

}  // namespace linechop
