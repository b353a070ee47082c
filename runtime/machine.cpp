/*
 * Builds and destroys a run's state where FileTable is complete, as unique_ptr needs.
 */
#include "runtime/machine.h"

#include <utility>

#include "runtime/file_table.h"

namespace linechop {

// commandLine must stay declared before typedCommandLine, whose initializer reads it after the
// move.
Machine::Machine(Host& h, Text tail)
    : host(h),
      files(std::make_unique<FileTable>()),
      standardInputIsConsole(h.standardInputIsConsole()),
      standardOutputIsConsole(h.standardOutputIsConsole()),
      commandLine(std::move(tail)),
      typedCommandLine(ReadTypedCommandLine(h.typedCommandLine(), commandLine)) {}

Machine::~Machine() = default;

}  // namespace linechop
