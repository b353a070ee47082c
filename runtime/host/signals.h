// Terminating signals from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT): the
// handlers only note the signal; the run notices it at its next check, closes
// its files and ends with 128 plus the signal number.
#pragma once

namespace linechop {

// Installs the handlers, without SA_RESTART, so that a blocked read returns.
void InstallTerminationHandlers();
// The signal noted so far, 0 if none.
int NotedTerminationSignal();
// Forget a noted signal (tests).
void ForgetTerminationSignal();

}  // namespace linechop
