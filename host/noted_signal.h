// The terminating signal a run ends on, as both hosts note it: on Unix a
// signal from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT, or SIGPIPE when the
// reader of the output stream has gone), on Windows a console control event
// as the signal it stands for (Ctrl-C and Ctrl-Break as SIGINT, the console
// closed as SIGHUP, a log-off or a shutdown as SIGTERM).  The run notices it
// at its next look, closes its files with what they hold, and ends with 128
// plus the signal's number.
#pragma once

namespace linechop {

// Installs what notes them, once for the process.
void InstallTerminationHandlers();
// The signal noted so far, 0 if none.
int NotedTerminationSignal();
// Forget a noted signal (tests).
void ForgetTerminationSignal();

}  // namespace linechop
