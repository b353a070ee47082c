// What the console was like when the run took it, kept for the process, so
// that every way out puts it back: the host's end, and a crash (an
// exception no one handled, an abort), whose handler has only this record.
#pragma once

#include <cstdint>

namespace linechop {

struct FoundConsole {
    void* input = nullptr;  // a HANDLE; null: the input's mode was not changed
    std::uint32_t inputMode = 0;
    void* output = nullptr;  // null: the screen buffer was not changed
    bool resized = false;    // the buffer and the window were made larger
    std::int16_t bufferColumns = 0, bufferRows = 0;
    std::int16_t windowLeft = 0, windowTop = 0, windowRight = 0, windowBottom = 0;
    std::uint32_t cursorSize = 25;
    bool cursorVisible = true;
};

// The record the restore works from; the host fills it in as it changes
// the console, before it changes it.
FoundConsole& ConsoleAsFound();
// Puts back what the record holds (the input's mode, the cursor, the sizes)
// and empties it: a second call does nothing.
void RestoreConsoleAsFound();
// A crash puts the console back before the process ends as it would have.
void InstallCrashRestore();

}  // namespace linechop
