// The keyboard line editor: one line typed and edited at the cursor.
#pragma once

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

Text ReadKeyboardLine(Machine& m, const Text& prompt, bool endLine, CallSite at = CallSite::current());

}  // namespace linechop
