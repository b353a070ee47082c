// Numbered sequential text files: open under a number 1 to 255 for input or
// output, then read or write a line at a time.  Every failure raises the
// numbered run-time error of the file layer.
#pragma once

#include <initializer_list>

#include "runtime/file_table.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

void OpenTextFile(Machine& m, const Text& name, int number, FileMode mode, CallSite at = CallSite::current());
void ReadTextLine(Machine& m, int number, Text& line, CallSite at = CallSite::current());
void WriteTextLine(Machine& m, int number, const Text& text, CallSite at = CallSite::current());
// -1 when no further character can be read, 0 otherwise; consumes nothing.
int AtEndOfFile(Machine& m, int number, CallSite at = CallSite::current());
// An empty list closes every open file.
void CloseFile(Machine& m, std::initializer_list<int> numbers, CallSite at = CallSite::current());
void CloseAllFiles(Machine& m, CallSite at = CallSite::current());

}  // namespace linechop
