// The pieces of a split, written from the input's blocks.  The split loop
// alone uses this, and only through these few calls: open a piece, copy
// lines into it, close it, and in the end finish; each says what failed as
// a value, so that the loop can show the screen of that moment and end the
// run as it would have ended there.
//
// What runs where.  The program's own thread reads the input, finds where
// each line and each piece ends by the line rules, and hands the piece its
// bytes as spans of the blocks it read: lines that come out as they went in
// are not copied at all, and only lines the rules change are written out
// anew.  The pieces' bytes go to the files either at once, by the same
// thread (synchronously), or by a few writer threads while the program goes
// on with the next piece (asynchronously); a writer takes a few complete
// pieces at a time.  Writers sleep while there is nothing to write.  The
// program waits only when every block or job is in use, or when it must
// wait for the writers (before a piece is opened by its name, and at the
// end); while complete pieces wait for writers that are all at work, it
// writes them itself rather than sleep.
//
// What anyone can see is what writing every block synchronously gives.  Each
// piece goes out in blocks of the file layer's block size, each written
// when the next byte of the piece exists, the last one at its close.  A
// piece written asynchronously is an unnamed file until every piece before
// it is complete: it is then given its name.  So the directory holds, at
// every moment, pieces 1 to k-1 complete and piece k complete or cut,
// whatever ends the process.  A writer never decides how the run ends:
// whatever it meets, it gives the piece back, the writers stop, and the
// program's thread writes that piece and the rest synchronously; only the
// synchronous path reports a failure, the first in the order of the run.
//
// Threads are used only where they pay and fit: with more than one
// processor the process may run on (one writer fewer than those, at most
// six), a regular input of some size, a first piece large enough, the
// screen on a terminal (a redirected output shows every line's step as it
// happens), and the descriptors, address space and memory the process may
// still take.  Inside, three parts, each in files of its own: the cutting
// (cutting.h), the jobs and their writers (jobs.h), and the pieces'
// directory (host/piece_directory.h).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/call_site.h"
#include "runtime/machine.h"
#include "runtime/text.h"

namespace linechop {

// How the pieces are written.
struct PieceWriterOptions {
    // Writer threads: -1 one fewer than the processors the process may run
    // on (at most six; none on one), 0 none (everything synchronously by
    // the program's thread), N at most N; always as many as fit what the
    // process may still take.
    int writers = -1;
    // Inputs smaller than this are written synchronously; and so is every
    // piece when the first one (always written synchronously) is smaller
    // than the other: handing small pieces to threads costs more than it
    // gains, as their bytes are in the program's own caches.
    std::uint64_t leastInputForThreads = 4u << 20;
    std::uint64_t leastPieceForThreads = 16u << 10;
    // How a regular input is read: through a mapping of its file where
    // the host maps files and it pays (not on a file system kept in
    // memory), always mapped, or always with read() (LINECHOP_INPUT=map,
    // =read: for comparison, and for file systems that map badly).
    enum class InputReading : std::uint8_t { AsItPays, Mapped, Read };
    InputReading input = InputReading::AsItPays;
    // For tests: from this piece on, the pieces are written synchronously,
    // as near a full disk (0: as the run finds it).
    int synchronousFromPiece = 0;
};

// The options the environment asks for: LINECHOP_WRITERS (0 everything
// synchronously, N at most N writers) and LINECHOP_INPUT ("read" or "map").
PieceWriterOptions PieceWriterOptionsFromEnvironment();

// What ended the work, and where the run stood then.
struct PieceFailure {
    enum class Step : std::uint8_t {
        None,
        Opening,      // the piece could not be made
        Reading,      // the input could not be read; or a line too long (5)
        Writing,      // a full block of the piece could not be written
        Closing,      // its last block, or its close, at the close of the piece
        ReadingNext,  // the input could not be read when the next piece was looked for
        AtEnd,        // the last block or the close of the piece left open when the input ended
    };
    Step step = Step::None;
    int piece = 0;  // its number (ReadingNext: the piece closed last, 0 if none)
    int lines = 0;  // lines of the piece copied before the step
    int error = 0;  // the run-time error number
    CallSite at;    // the call that would have reported it
    explicit operator bool() const { return step != Step::None; }
};

struct PieceWriter;

struct PieceWriterDeleter {
    void operator()(PieceWriter* writer) const;
};
using PieceWriterHandle = std::unique_ptr<PieceWriter, PieceWriterDeleter>;

// Takes over the reading of the input open as file `inputFile` (the file
// stays open in the file table, for the end of the run to close).  With no
// memory for the blocks: error 7.
PieceWriterHandle StartPieces(Machine& m, int inputFile, const PieceWriterOptions& options,
                              CallSite at = CallSite::current());

// -1 when no further character of the input can be read, 0 otherwise.
int AtEndOfInput(PieceWriter& writer, PieceFailure& failure, CallSite at = CallSite::current());

// Opens piece `number` under its name (a new file, or an existing one
// replaced).  The first piece's name finds the pieces' directory (as the
// name rules find a directory, the typed spelling first), and every piece
// is made, opened, checked and named through its descriptor.  A name the
// directory cannot take (one the rules refuse, one of a directory missing
// or that cannot be read) waits for the pieces before it and is opened as
// the file layer opens it: a failure to open it ends the run there, with
// the file layer's error.
PieceFailure OpenPiece(PieceWriter& writer, const Text& name, int number, CallSite at = CallSite::current());

// Copies up to `wanted` lines of the input into the open piece; `copied`
// grows by the lines copied.  It returns early, to let the caller show the
// count and look for signals, after every read, and when reading would wait
// (a FIFO, after a short wait); `inputEnded` says whether the input is used
// up.
PieceFailure CopyLines(PieceWriter& writer, int wanted, int& copied, bool& inputEnded,
                       CallSite at = CallSite::current());

// Closes the open piece.
PieceFailure ClosePiece(PieceWriter& writer, CallSite at = CallSite::current());

// Waits until every piece handed over is written, except the last block of
// the piece still open; the first failure of the run so far, if any.  The
// run then ends (the caller shows what it must first).
PieceFailure WaitForPieces(PieceWriter& writer);

// Writes and closes the piece still open and stops every thread: the end of
// the run.  Its failures are those of the piece left open (AtEnd).
PieceFailure FinishPieces(PieceWriter& writer, CallSite at = CallSite::current());

// Where a Ctrl-Z ended a regular input before its last byte: the Ctrl-Z's
// place in the input (bytes before it), the line it stands on (counted
// from 1, as the pieces count lines), and the bytes after it, which are in
// no piece.  Empty (no bytes) when the input ended otherwise, or nothing
// follows the Ctrl-Z.
struct InputLeftOver {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    std::uint64_t bytes = 0;
    explicit operator bool() const { return bytes > 0; }
};
InputLeftOver BytesLeftAfterCtrlZ(const PieceWriter& writer);

// The failure that comes first in the run of two.
const PieceFailure& EarlierFailure(const PieceFailure& a, const PieceFailure& b);

}  // namespace linechop
