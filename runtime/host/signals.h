// Signals of the process.
// - Terminating signals from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT), and
//   a broken pipe (SIGPIPE: the reader of the output stream has gone): the
//   handlers only note the signal; the run notices it at its next check,
//   closes its files, writing out what they hold, and ends with 128 plus the
//   signal number.  The write that met the broken pipe fails with EPIPE.
// - SIGWINCH: noted, so that the terminal host redraws at the new size.
// - A crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL): the handler puts the
//   terminal back as it was, with tcsetattr and write(2) only, then lets the
//   signal end the process as it would have.
// Every handler is installed without SA_RESTART, so that a blocked read
// returns EINTR.
#pragma once

#include <termios.h>

#include <string_view>

namespace linechop {

// Notes SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGPIPE for the run to end on
// at its next look; SIGXFSZ is ignored (the write past the limit fails).
void InstallTerminationHandlers();
// The signal noted so far, 0 if none.
int NotedTerminationSignal();
// Forget a noted signal (tests).
void ForgetTerminationSignal();

void InstallResizeHandler();
// Whether the terminal's size changed since the last call.
bool TakeResizeNote();

void InstallCrashHandlers();
// What a crash handler does before the process ends: write `bytes` to
// `outputFd` (when >= 0) and put `settings` back on `terminalFd` (when not
// null).  At most 255 bytes are kept.
void ArmCrashRestore(int outputFd, std::string_view bytes, int terminalFd, const termios* settings);
void DisarmCrashRestore();

}  // namespace linechop
