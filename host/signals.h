// Signals of the process.
// - Terminating signals from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT), and
//   a broken pipe (SIGPIPE: the reader of the output stream has gone): the
//   handlers only note the signal; the run notices it at its next check,
//   closes its files, writing out what they hold, and ends with 128 plus the
//   signal number.  The write that met the broken pipe fails with EPIPE.
// - SIGWINCH: noted, so that the terminal host redraws at the new size.
// - A bus error (SIGBUS) that is a read of an input's mapping whose page the
//   file no longer has (host/mapped_input.h): the program goes on from
//   where it read, as a read() would have told it.  Any other is a crash.
// - A crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGTRAP), and
//   every other signal whose default action ends the process (SIGUSR1,
//   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU,
//   the real-time signals): the handler puts the terminal back as it was,
//   with tcsetattr and write(2) only, the cursor at the start of a line, then
//   lets the signal end the process as it would have.
// - A stop (SIGTSTP): the handler gives the terminal back the same way, then
//   stops the process; when it goes on (SIGCONT, also after a SIGSTOP) the
//   terminal is taken again and the whole screen noted for a redraw.
// Every handler is installed without SA_RESTART, so that a blocked read
// returns EINTR.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

#include "host/noted_signal.h"

namespace linechop {

// InstallTerminationHandlers (host/noted_signal.h) notes SIGTERM, SIGHUP,
// SIGINT, SIGQUIT and SIGPIPE for the run to end on at its next look;
// SIGXFSZ is ignored (the write past the limit fails).

// An eventfd that the handlers of the noted signals (termination, resize,
// continue) also write to, so that a wait on it ends whenever one comes,
// even one that came just before the wait began.  -1: none.
void SetSignalWakeFd(int eventFd);
int SignalWakeFd();

void InstallResizeHandler();
// Whether the terminal's size changed, or the process went on after a stop,
// since the last call: the whole screen is to be drawn anew.
bool TakeResizeNote();

void InstallCrashHandlers();
// Puts `recover` before whatever handles a bus error now (the crash handler,
// or the system's default): it is asked first about every one, and does not
// return from one it takes; any other goes on to what was there.  Made again
// whenever another handler has taken the signal since.
void InstallBusErrorRecovery(bool (*recover)(const siginfo_t& info));
// Whether the terminal's cursor stands at the start of a line, for the
// handlers that give the terminal back (else they end the line first).
void NoteCursorAtLineStart(bool atStart);
void InstallStopHandlers();
// What the handlers do with the terminal.  On a crash and on a stop:
// `found` back on `terminalFd` (when not null), then `giveBack` written to
// `outputFd` (when >= 0), and on a stop `stopBytes` after it.  When the
// process goes on: `raw` on `terminalFd` and `takeAgain` written.  At most
// 255 bytes of each are kept.
struct TerminalHandover {
    int outputFd = -1;
    std::string_view giveBack, stopBytes, takeAgain;
    int terminalFd = -1;
    const termios* found = nullptr;
    const termios* raw = nullptr;
};
void ArmTerminalHandover(const TerminalHandover& handover);
void DisarmTerminalHandover();
// Stop and continue wait while the terminal is written, so that their
// handlers' bytes never land inside another sequence.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace linechop
