// The cutting: the program's thread takes the input's blocks and cuts them
// into the spans of pieces.  A run of lines that come out as they went in
// becomes a span of the block it lies in; the lines the rules change are
// written anew into a staging block and become spans of that.  A piece's
// spans never cross the end of one of its blocks (the file layer's block
// size), and the span that ends a block carries the lines of the piece
// before the line that goes on into the next one: if that block fails, the
// run ends there, with that count shown.  Bytes of a line not yet complete
// are held back until it is: a failure that comes first leaves no part of
// it in the piece.  The cutting hands its spans to the jobs (jobs.h) and
// knows nothing of who writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/io/input_blocks.h"
#include "runtime/io/jobs.h"
#include "runtime/line_rules.h"

namespace linechop {

struct Cutting {
    Cutting(std::size_t blockBytes, bool threads);
    Cutting(const Cutting&) = delete;
    Cutting& operator=(const Cutting&) = delete;

    const std::size_t blockBytes;  // of the input's reads and of the pieces' blocks
    BlockPool pool;                // the input's blocks
    BlockPool stagingPool;         // staging blocks when the input's are too small for them
    BlockPool& stagingBlocks() { return blockBytes >= stagingPool.blockBytes ? pool : stagingPool; }

    InputBlocks input;
    BlockPool window;  // the blocks of a mapped input
    LineState line;
    bool linesFromThisBlock = false;  // the caller is shown the count before the next read
    std::uint64_t linesOfEarlierPieces = 0;
    // Where a Ctrl-Z ended the input: its place in the input, and the line
    // it stands on (counted from 1, as the pieces count their lines).
    bool endedByCtrlZ = false;
    std::uint64_t ctrlZOffset = 0;
    std::uint64_t ctrlZLine = 0;

    // ---- the piece being cut ----
    Job* piece = nullptr;
    std::uint32_t putEnd = 0;      // spans put in the open job's ring; past `handed`, not yet handed
    std::uint64_t pieceBytes = 0;  // written form of the piece so far, the open line's included
    int pieceLines = 0;            // complete lines of the piece
    int spansInBlock = 0;          // input spans in the piece's current block
    std::vector<Span> held;        // the open line's bytes, held back until it is complete
    std::uint64_t heldBytes = 0;
    Block* staging = nullptr;
    std::size_t stagingUsed = 0;
};

// The pool sizes: blocks of the input, and staging blocks, written
// synchronously and with writers.
inline constexpr std::size_t kSynchronousBlocks = 8;
inline constexpr std::size_t kAsynchronousBlocks = 40;
inline constexpr std::size_t kLeastAsynchronousBlocks = 16;
inline constexpr std::size_t kSynchronousStaging = 6;
inline constexpr std::size_t kAsynchronousStaging = 16;
// The window of a mapped input: the bytes of it that may be in use at
// once, the chunks it holds.
inline constexpr std::size_t kWindowBytes = kResidentChunks * kWindowChunkBytes;

// A new piece begins in the job.
void BeginPiece(Cutting& c, Job& job);
// Whether the input holds no more to take; makes sure a byte is there to
// look at otherwise (reading when the current block is used up).
InputStep LookAtInput(Cutting& c, Jobs& jobs, bool& ended, int& error);

// What CopyLines did.
struct Cut {
    int lines = 0;            // complete lines added to the piece
    bool inputEnded = false;  // the input is used up
    PieceFailure failure;     // reading failed (or a line was too long, or memory was short)
};
// Cuts up to `wanted` lines into the open piece.  It returns early, to let
// the caller show the count and look for signals, after every read.
Cut CutLines(Cutting& c, Jobs& jobs, int wanted, const CallSite& at);
// The cutting goes back to a piece's beginning in a regular input, the
// pieces before it cut (`linesBefore` lines of the input): 0 or the errno.
int RewindCutting(Cutting& c, std::uint64_t inputStart, std::uint64_t linesBefore);
// The open line will not be complete: its bytes go.
void DropHeld(Cutting& c);
// Lets go of everything the cutting holds.
void EndCutting(Cutting& c);

}  // namespace linechop
