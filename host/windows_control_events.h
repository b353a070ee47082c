// The console's control events: Ctrl-C and Ctrl-Break, the console window
// closed, the user logging off or the system shutting down.  The system
// calls the handler on a thread of its own; it only notes the event and
// wakes the run's waits, as the Unix host's signal handlers do.
// - Ctrl-C and Ctrl-Break while the line editor reads are its keys (the
//   PC's character 3 and its Break key); the rest of the time they end the
//   run as SIGINT does on Unix.
// - A console closed ends the run as SIGHUP does; a log-off or a shutdown
//   as SIGTERM does.  The system ends the process once the handler returns,
//   so the handler waits (a few seconds at most) until the run has closed
//   its files and given the console back.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/noted_signal.h"

namespace linechop {

// The signal numbers the run ends with (128 plus the number).
inline constexpr int kInterruptSignal = 2;   // SIGINT
inline constexpr int kHangUpSignal = 1;      // SIGHUP
inline constexpr int kTerminateSignal = 15;  // SIGTERM

// InstallTerminationHandlers (host/noted_signal.h) installs the handler,
// once for the process, and NotedTerminationSignal says what it noted.  A
// wait that the handler is to cut short waits on ControlWakeEvent() too.
// Notes one (a key record of Ctrl-C outside the line editor); the first stays.
void NoteControlSignal(int signalNumber);
// An event (auto-reset) set whenever the handler notes a signal or queues
// a key: the HANDLE, as void* so that this header needs no <windows.h>.
void* ControlWakeEvent();
// While the line editor reads, Ctrl-C and Ctrl-Break are queued as keys;
// `consoleInput` (a HANDLE) is the input buffer whose records came before.
void SetControlEventsAreKeys(bool keys, void* consoleInput = nullptr);
// A key the handler queued, and how many records the console input held
// when it was queued: those were typed before it.  False when none is.
bool TakeControlKey(Key& key, std::uint32_t& recordsBefore);
// Drops the queued keys.
void DiscardControlKeys();
// A blocking read (a pipe, a slow device) by the thread that installed the
// handler, which a signal noted meanwhile cancels: Begin is false when one
// was noted already (the read is not to start); End after the read.
bool BeginReadThatSignalsEnd();
void EndReadThatSignalsEnd();
// The run has given the console back: a handler that waits on a console
// being closed lets the process end.
void NoteConsoleGivenBack();

}  // namespace linechop
