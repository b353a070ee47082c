// Numbered sequential text files: open under a number 1 to 255 for input or
// output, then read or write a line at a time.  Every failure raises the
// numbered run-time error of the file layer; callers test nothing.
//
// Names are the program's (host/dos_names.h): drive C:, "\" or "/",
// each component found without regard to case; a new output file takes the
// name as written.  Output on a file already open under another number (the
// same file by identity, whatever the spelling or link) is error 55.
//
// The line rules are runtime/line_rules.h's.  Blocks are 256 KiB
// (SetFileBlockSize sets another size for the files opened afterwards); only
// the caller's line is held as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/file_calls.h"
#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

enum class FileMode : std::uint8_t { Input, Output };

// With output, an existing file keeps its content until the first block goes
// out (or until it is closed with nothing written): it is then cut to nothing.
void OpenTextFile(Machine& m, const Text& name, int number, FileMode mode, CallSite at = CallSite::current());
// The next line, without its line end, into line (its capacity is reused).
// Nothing left: 62.  A line longer than 32767 characters: 5; no memory for
// it: 14.
void ReadTextLine(Machine& m, int number, Text& line, CallSite at = CallSite::current());
// The text as it is, then a carriage return and a line feed.  A block the
// system does not take whole closes the file: 61 (disk full), or 70 / 75.
void WriteTextLine(Machine& m, int number, const Text& text, CallSite at = CallSite::current());
// -1 when no further character can be read, 0 otherwise; consumes nothing.
int AtEndOfFile(Machine& m, int number, CallSite at = CallSite::current());
// Writes out and closes each listed file that is open; numbers not open are
// passed over.  An empty list closes every open file.
void CloseFile(Machine& m, std::initializer_list<int> numbers, CallSite at = CallSite::current());
// Writes out and closes every open file; a failure is raised once all are
// closed.
void CloseAllFiles(Machine& m, CallSite at = CallSite::current());

// The block size of the files opened from now on (0: the default).
void SetFileBlockSize(Machine& m, std::size_t bytes);
std::size_t FileBlockSize(const Machine& m);
// How many files are open.
int OpenFileCount(const Machine& m);

// ---- for the split's writer, which reads and writes past the lines ----

// The input open under number, for someone who reads it from here on
// without the file layer: its descriptor (still the file layer's to close),
// what it is, and the bytes the layer has read of it and not delivered.
struct InputHandover {
    int handle = -1;
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;  // of a regular file, when it was opened
    FileIdentity identity;
    const std::uint8_t* held = nullptr;
    std::size_t heldSize = 0;
    bool ended = false;  // the end of the input was met
};
InputHandover HandOverInput(Machine& m, int number);

// An output file just opened, taken out of the table for someone who writes
// it from here on: its descriptor (now theirs to close), whether its first
// write must cut it first, and its host path.
struct OutputHandover {
    int handle = -1;
    bool truncationPending = false;
    std::string path;
};
OutputHandover TakeOutputFile(Machine& m, int number);

}  // namespace linechop
