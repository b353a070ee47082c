// Everything one run owns.  Every routine takes it (or the part it needs) by
// reference; nothing lives in statics, so a test can run many runs in a process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/dos_names.h"
#include "host/host.h"
#include "host/screen.h"
#include "runtime/text.h"

namespace linechop {

struct ConsoleState {
    int row = 1;         // 1..25
    int column = 1;      // 1..81; 81: the row is full, the wrap is pending
    int foreground = 7;  // as last set, 0..31
    int background = 0;  // as last set, 0..15
    int border = 0;
    std::uint8_t attribute = 0x07;
    bool cursorVisible = false;                    // SetCursor's visibility setting
    bool functionKeyLine = false;                  // row 25 carries the function-key line
    CursorShape inputShape = CursorShape::Hidden;  // the line editor's cursor while it waits
    int streamColumn = 1;                          // redirected output: column of the stream
    int framesCountdown = 0;                       // prints until the host is offered a frame
};

// The open files: the file layer's own (runtime/file_table.h).
struct FileTable;

struct Machine {
    Machine(Host& host, Text commandLine);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Host& host;
    Screen screen;
    ConsoleState console;
    std::unique_ptr<FileTable> files;
    std::uint32_t randomState = 0x050000;
    int shadowAttribute = 0;                      // the framed window's, kept between calls
    std::array<std::uint8_t, 43> searchRecord{};  // the directory search's transfer area
    int pendingError = 0;                         // 0 while healthy
    bool standardInputIsConsole = true;
    bool standardOutputIsConsole = true;
    Text commandLine;  // the raw command tail, code page 437
    // The same as the host's arguments typed, for the names that come from it.
    TypedCommandLine typedCommandLine;
    Text inputName;  // the file being split: DeleteFile passes over it
};

}  // namespace linechop
