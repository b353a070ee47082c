// Placeholder until the line editor is built.
#include "runtime/line_editor.h"

#include "runtime/run_end.h"

namespace linechop {

Text ReadKeyboardLine(Machine& m, const Text&, bool, CallSite at) { RaiseRuntimeError(m, 62, at); }

}  // namespace linechop
