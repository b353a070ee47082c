// The two ways a run ends: the orderly end and the run-time error report, plus
// the break report and the end on a signal from outside.  None returns: each
// does its steps and then throws RunEnded, which the top of the run catches.
#pragma once

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// The one exception of the program: the run is over, with this exit status.
struct RunEnded {
    int status;
};

inline constexpr int kBreakMarker = -1;

// Exit statuses (a run that ended as the user intended is 0).
inline constexpr int kExitNotice = 1;      // usage, missing input, file limit
inline constexpr int kExitLowLevel = 255;  // start-up failure, low-level report

[[noreturn]] void EndProgram(Machine& m, int exitStatus = 0);
[[noreturn]] void RaiseRuntimeError(Machine& m, int number, CallSite at = CallSite::current());
[[noreturn]] void ReportBreak(Machine& m);
[[noreturn]] void EndOnSignal(Machine& m, int signalNumber);

// Ends the run if a terminating signal has arrived.
void CheckSignals(Machine& m);

// The start could not have the memory it needs: "Out of memory" on standard
// output; returns the exit status (255).
int ReportStartupOutOfMemory(Host& host);
// The run-time error number of memory the run needs and cannot have.
inline constexpr int kOutOfMemory = 7;

// The message of a run-time error number ("Unprintable error" for one without).
const char* ErrorMessage(int number);

// "0001:00A3": the module's number and the source line of the failing call.
Text CodePosition(const CallSite& at);
// The 8-character module name of the failing call, padded with blanks.
Text ModuleName(const CallSite& at);

}  // namespace linechop
