// Everything one run owns.  Every routine takes it (or the part it needs) by
// reference; nothing lives in statics, so a test can run many runs in a process.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/file_table.h"
#include "runtime/host/host.h"
#include "runtime/host/screen.h"
#include "runtime/text.h"

namespace linechop {

struct ConsoleState {
    int row = 1;          // 1..25
    int column = 1;       // 1..81; 81: the row is full, the wrap is pending
    int foreground = 7;   // as last set, 0..31
    int background = 0;   // as last set, 0..15
    int border = 0;
    std::uint8_t attribute = 0x07;
    bool cursorVisible = false;      // SetCursor's visibility setting
    bool functionKeyLine = false;    // row 25 carries the function-key line
    CursorShape inputShape = CursorShape::Hidden;  // the line editor's cursor while it waits
    int streamColumn = 1;            // redirected output: column of the stream
    int framesCountdown = 0;         // prints until the host is offered a frame
};

struct Machine;

// Screen output that a routine has put off (the split loop's progress line,
// rewritten after every line, is drawn only when it can be seen).  The console
// does the pending work before anything else touches or shows the screen, so
// what is seen is exactly what the immediate output would have left.
struct DeferredOutput {
    void (*run)(Machine& m, void* context) = nullptr;
    void* context = nullptr;
    bool pending = false;
};

struct Machine {
    Machine(Host& host, Text commandLine);

    Host& host;
    Screen screen;
    ConsoleState console;
    FileTable files;
    std::uint32_t randomState = 0x050000;
    int shadowAttribute = 0;                     // the framed window's, kept between calls
    std::array<std::uint8_t, 43> searchRecord{}; // the directory search's transfer area
    int pendingError = 0;                        // 0 while healthy
    bool standardInputIsConsole = true;
    bool standardOutputIsConsole = true;
    Text commandLine;                            // the raw command tail, code page 437
    Text inputName;                              // the file being split: DeleteFile passes over it
    DeferredOutput deferred;
};

// Does the deferred screen output, if any is pending.
inline void SettleDeferredOutput(Machine& m) {
    if (m.deferred.pending) {
        m.deferred.pending = false;
        m.deferred.run(m, m.deferred.context);
    }
}

}  // namespace linechop
