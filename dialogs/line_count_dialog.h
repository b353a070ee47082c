// The line-count prompt and the file-limit notice.
#pragma once

#include <cstdint>

#include "runtime/machine.h"

namespace linechop {

void AskLineCount(Machine& m, const std::int16_t& lineCountCode, std::int16_t& lineCount);
[[noreturn]] void ShowFileLimit(Machine& m);

}  // namespace linechop
