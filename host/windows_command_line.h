// The Windows command line taken apart into the program's arguments, as
// the C runtime takes it apart for main: a plain function of the text, built
// and tested on every system.  The program reads the wide command line
// itself because main's arguments are in the system's ANSI code page, which
// loses every character outside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linechop {

// The arguments after the program's name, in UTF-8.  Blanks and tabs part
// them; a double quote starts or ends a quoted stretch, in which blanks are
// kept and a doubled quote stands for one; backslashes are themselves unless
// a quote follows them, when each pair of them is one backslash and an odd
// one left over makes the quote a character.  The program's name ends at
// the first blank, or is quoted whole, with no backslash rule.
std::vector<std::string> ArgumentsOfCommandLine(std::u16string_view commandLine);

}  // namespace linechop
