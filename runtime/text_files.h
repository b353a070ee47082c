// Numbered sequential text files: open under a number 1 to 255 for input or
// output, then read or write a line at a time.  Every failure raises the
// numbered run-time error of the file layer; callers test nothing.
//
// Names are the program's (runtime/host/host_files.h): drive C:, "\" or "/",
// each component found without regard to case; a new output file takes the
// name as written.  Output on a file already open under another number (the
// same file by identity, whatever the spelling or link) is error 55.
//
// Blocks are 256 KiB (m.files.blockSize, when not 0, sets another size for
// the files opened afterwards).  Only the caller's line is held as text.
//
// The blocks of the new files of a directory, opened one after the other (the
// pieces of a split), are written by a few threads while the program goes on
// (m.files.writers); what can be seen is what writing each block in turn
// gives: SettleWrites waits for them before a frame is shown and before the
// run ends, and a failure among them ends the run as it would have ended at
// that block, with the screen and the copy count of that moment.
#pragma once

#include <initializer_list>

#include "runtime/file_table.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// With output, an existing file keeps its content until the first block goes
// out (or until it is closed with nothing written): it is then cut to nothing.
void OpenTextFile(Machine& m, const Text& name, int number, FileMode mode, CallSite at = CallSite::current());
// The next line, without its line end, into line (its capacity is reused).
// A carriage return ends a line, with a line feed right after it; a line feed
// alone stays in the line, and so does a carriage return that directly
// follows one; zero bytes are dropped; Ctrl-Z or the physical end ends the
// input, and the last line needs no line end.  Nothing left: 62.  A line
// longer than 32767 characters: 5; no memory for it: 14.
void ReadTextLine(Machine& m, int number, Text& line, CallSite at = CallSite::current());
// The text as it is, then a carriage return and a line feed.  A block the
// system does not take whole closes the file: 61 (disk full), or 70 / 75.
void WriteTextLine(Machine& m, int number, const Text& text, CallSite at = CallSite::current());
// Up to count lines from the input file `from` to the output file `to`: the
// same as count rounds of "stop if AtEndOfFile(from); ReadTextLine(from,
// line); WriteTextLine(to, line)", the same errors at the same moments and the
// same bytes in the same blocks, with line left holding the last line copied.
// copied goes up by one for every line copied, before anything that can end
// the run happens for the next line, so that a report shows the lines copied
// up to the failure; a block written behind that fails later puts copied back
// to its count of that moment, so it must live until the run's end.  Lines that come out as they went in are copied from
// block to block without being taken into line one by one.
void CopyTextLines(Machine& m, int from, int to, int count, Text& line, int& copied,
                   CallSite at = CallSite::current());
// -1 when no further character can be read, 0 otherwise; consumes nothing.
int AtEndOfFile(Machine& m, int number, CallSite at = CallSite::current());
// Writes out and closes each listed file that is open; numbers not open are
// passed over.  An empty list closes every open file.
void CloseFile(Machine& m, std::initializer_list<int> numbers, CallSite at = CallSite::current());
// An output file the caller is about to open, soon after the next one (call
// in the order they will be opened): a new file of the directory the last
// output file was opened in is made ahead by a write-behind thread, and the
// OpenTextFile that names it takes it.  Files made and not taken are removed
// again when another output file is opened or all files are closed, so the
// directory ends as it would have without them.  True when a further name
// may be given.
bool PrepareOutputFile(Machine& m, const Text& name);
// The files made ahead (or being made) and not yet taken: the names the next
// PrepareOutputFile calls need not give again.
int PreparedOutputFiles(const Machine& m);
// Waits for the blocks being written behind the program; one that failed
// ends the run there (see above).
void SettleWrites(Machine& m);
// Writes out and closes every open file; a failure is raised once all are
// closed.
void CloseAllFiles(Machine& m, CallSite at = CallSite::current());

}  // namespace linechop
