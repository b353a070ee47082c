// The usage screen and the missing-input notice: both end the run.
#pragma once

#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

[[noreturn]] void ShowUsage(Machine& m);
[[noreturn]] void ReportMissingInput(Machine& m, const Text& inputName);

}  // namespace linechop
