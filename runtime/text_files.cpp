// Placeholder until the sequential text files are built.
#include "runtime/text_files.h"

#include "runtime/run_end.h"

namespace linechop {

void OpenTextFile(Machine& m, const Text&, int, FileMode, CallSite at) { RaiseRuntimeError(m, 73, at); }
void ReadTextLine(Machine& m, int, Text&, CallSite at) { RaiseRuntimeError(m, 73, at); }
void WriteTextLine(Machine& m, int, const Text&, CallSite at) { RaiseRuntimeError(m, 73, at); }
int AtEndOfFile(Machine&, int, CallSite) { return -1; }
void CloseFile(Machine& m, std::initializer_list<int>, CallSite) { m.files.open.clear(); }
void CloseAllFiles(Machine& m, CallSite) { m.files.open.clear(); }

}  // namespace linechop
