#include "runtime/machine.h"

#include <utility>

namespace linechop {

Machine::Machine(Host& h, Text tail)
    : host(h),
      standardInputIsConsole(h.standardInputIsConsole()),
      standardOutputIsConsole(h.standardOutputIsConsole()),
      commandLine(std::move(tail)) {}

}  // namespace linechop
