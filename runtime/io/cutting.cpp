// The cutting (see cutting.h).
#include "runtime/io/cutting.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/plain_lines.h"

namespace linechop {
namespace {

// Spans of input blocks in one block of a piece, at most: the rest of that
// block goes through staging, so that a block is always one gathered write.
constexpr int kMostSpansInBlock = 16;
// Staging blocks hold the lines the rules wrote anew, any number of the
// pieces' blocks in one (the smallest are a byte), and always a whole line:
// blocks of that size or more are the input's blocks themselves, smaller
// ones have a pool of their own.
constexpr std::size_t kLeastStagingBytes = 256 * 1024;
// The bytes the rules are given at a time: the slow way mostly takes one
// line between runs of plain ones, and a look for a Ctrl-Z through the rest
// of a block each time would read the input twice.
constexpr std::size_t kRulesWindow = 4 * 1024;

// Puts a span of complete lines in the open job's ring, joined to the one
// before when it goes on where that one ends and no writer can be looking
// at that one (not yet handed over, or written by the program itself).
void PutSpan(Cutting& c, Jobs& jobs, const Span& span, const CallSite& at) {
    Job& job = *c.piece;
    if (c.putEnd != (jobs.async ? job.handed : job.taken.load(std::memory_order_relaxed))) {
        Span& before = SpanAt(job, c.putEnd - 1);
        if (!before.endsBlock && before.block == span.block && before.offset + before.length == span.offset) {
            before.length += span.length;
            before.endsBlock = span.endsBlock;
            before.linesBefore = span.linesBefore;
            ReleaseBlock(span.block);
            return;
        }
    }
    MakeRoom(jobs, job, c.putEnd, c.pieceBytes - c.heldBytes, at);
    SpanAt(job, c.putEnd++) = span;
}

// The bytes of the open line are complete: they join the piece.
void CommitHeld(Cutting& c, Jobs& jobs, const CallSite& at) {
    for (const Span& span : c.held) PutSpan(c, jobs, span, at);
    c.held.clear();
    c.heldBytes = 0;
}

// Adds bytes of block [offset, offset + length) to the piece: `complete`
// of them (from the start) end complete lines, `lines` many, and the rest
// belong to the open line.  The bytes never pass the end of the piece's
// block; where they reach it, that block is full.
bool AddBytes(Cutting& c, Jobs& jobs, Block* block, std::size_t offset, std::size_t complete, std::size_t length,
              int lines, const CallSite& at) {
    c.pieceLines += lines;
    if (length == 0) return true;
    c.pieceBytes += length;
    const bool full = c.pieceBytes % c.blockBytes == 0;
    auto span = [&](std::size_t from, std::size_t to) {
        UseBlock(block);
        return Span{block, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), false, 0};
    };
    if (lines > 0 || complete > 0) {
        CommitHeld(c, jobs, at);
        if (complete > 0) {
            Span done = span(offset, offset + complete);
            if (full && complete == length) {
                done.endsBlock = true;
                done.linesBefore = c.pieceLines;
            }
            PutSpan(c, jobs, done, at);
        }
    }
    if (complete < length) {
        Span open = span(offset + complete, offset + length);
        if (full) {
            open.endsBlock = true;
            open.linesBefore = c.pieceLines;
        }
        try {
            c.held.push_back(open);
        } catch (const std::bad_alloc&) {
            ReleaseBlock(block);
            return false;
        }
        c.heldBytes += length - complete;
    }
    if (full) c.spansInBlock = 0;
    return true;
}

// A staging block with room for at least one byte; false without memory.
bool StagingRoom(Cutting& c, Jobs& jobs) {
    BlockPool& pool = c.stagingBlocks();
    if (c.staging != nullptr && c.stagingUsed < pool.blockBytes) return true;
    if (c.staging != nullptr) ReleaseBlock(c.staging);
    c.staging = TakeBlockFor(jobs, pool);
    c.stagingUsed = 0;
    return c.staging != nullptr;
}

// Spans the open block of the piece may take: each may keep a block of the
// input from going back until the piece's block is written, and the pool
// must keep room for the block being read and for staging; so no more
// than half the pool's (plain lines here and there between long runs of
// bytes the rules drop took them all).  Of the pool the synchronous one's,
// which it shrinks to when the writers stop with the block open.
bool SpanRoom(Cutting& c) {
    const std::size_t blocks =
        c.input.inWindow ? BlocksAtMost(c.window) : std::min(BlocksAtMost(c.pool), kSynchronousBlocks);
    return static_cast<std::size_t>(c.spansInBlock) < std::min<std::size_t>(kMostSpansInBlock, blocks / 2);
}

// A Ctrl-Z at the cutting's place in the input is about to end it: where,
// and on which line.  Between lines it begins a line of its own; after a
// carriage return it begins the line after the one that return ends (the
// rules end that line when they look at the byte after it); within a line
// it stands on that line.
void NoteCtrlZ(Cutting& c) {
    c.endedByCtrlZ = true;
    c.ctrlZOffset = c.input.blockStart + c.input.at;
    const bool lineEnding = c.line.endedByReturn || c.line.lineEndLeft > 0;
    c.ctrlZLine = c.linesOfEarlierPieces + static_cast<std::uint64_t>(c.pieceLines) + 1 + (lineEnding ? 1 : 0);
}

// Takes what the rules make of the input into staging; the lines completed.
// The rules are given the bytes up to a Ctrl-Z first, then the Ctrl-Z, so
// that where the input ends is seen as the rules meet it.
LineScan TakeByTheRules(Cutting& c, Jobs& jobs, std::size_t room, std::size_t maxLines, bool atEnd, const CallSite& at,
                        bool& lost) {
    InputBlocks& in = c.input;
    const std::size_t outRoom = std::min(room, c.stagingBlocks().blockBytes - c.stagingUsed);
    std::uint8_t* out = c.staging->data + c.stagingUsed;
    LineScan scan;
    lost = false;
    if (atEnd) {
        scan = EndLines(c.line, out, outRoom);
    } else {
        std::size_t size = std::min(in.size - in.at, kRulesWindow);
        const std::uint8_t* bytes = in.in->data + in.at;
        if (!c.line.inputEnded) {
            const void* ctrlZ = nullptr;
            auto find = [&] { ctrlZ = std::memchr(bytes, kCtrlZ, size); };
            if (!ReadCurrentBlock(in, find)) {
                lost = true;
                return scan;
            }
            if (ctrlZ == bytes) NoteCtrlZ(c);
            else if (ctrlZ != nullptr) size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - bytes);
        }
        const LineState before = c.line;
        const bool spanRoom = SpanRoom(c);  // takes the pool's lock: not while the mapping is read
        auto take = [&] { scan = ScanLines(c.line, bytes, size, out, outRoom, maxLines, spanRoom); };
        if (!ReadCurrentBlock(in, take)) {
            c.line = before;
            lost = true;
            return LineScan{};
        }
    }
    in.at += scan.taken;
    const std::size_t from = c.stagingUsed;
    c.stagingUsed += scan.written;
    if (!AddBytes(c, jobs, c.staging, from, scan.complete, scan.written, static_cast<int>(scan.lines), at)) {
        scan.stop = LineStop::TooLong;  // no memory: the caller ends the run
        scan.lines = 0;
    }
    return scan;
}

}  // namespace

Cutting::Cutting(std::size_t bytes, bool threads)
    : blockBytes(bytes),
      pool(bytes, threads ? kAsynchronousBlocks : kSynchronousBlocks),
      stagingPool(kLeastStagingBytes, bytes >= kLeastStagingBytes ? 0
                                      : threads                   ? kAsynchronousStaging
                                                                  : kSynchronousStaging),
      window(bytes, std::clamp<std::size_t>(kWindowBytes / std::max<std::size_t>(bytes, 1), 2, kAsynchronousBlocks),
             &input.mapping) {
    input.window = &window;
}

void BeginPiece(Cutting& c, Job& job) {
    c.linesOfEarlierPieces += static_cast<std::uint64_t>(c.pieceLines);
    job.inputStart = c.input.blockStart + c.input.at;
    job.linesBefore = c.linesOfEarlierPieces;
    c.piece = &job;
    c.putEnd = 0;
    c.pieceBytes = 0;
    c.pieceLines = 0;
    c.spansInBlock = 0;
}

InputStep LookAtInput(Cutting& c, Jobs& jobs, bool& ended, int& error) {
    InputBlocks& in = c.input;
    for (;;) {
        if (c.line.inputEnded || (in.ended && in.at == in.size)) {
            ended = true;
            return InputStep::Block;
        }
        if (in.at < in.size) {
            ended = false;
            bool ctrlZ = false;
            auto look = [&] { ctrlZ = in.in->data[in.at] == kCtrlZ; };
            if (BetweenLines(c.line) && !ReadCurrentBlock(in, look)) continue;  // read from here on
            if (ctrlZ) {
                NoteCtrlZ(c);
                c.line.inputEnded = true;
            } else {
                return InputStep::Block;
            }
            continue;
        }
        const InputStep step = ReadMoreInput(in, jobs, c.pool, c.blockBytes, error);
        c.linesFromThisBlock = false;
        if (step != InputStep::Block) return step;
    }
}

Cut CutLines(Cutting& c, Jobs& jobs, int wanted, const CallSite& at) {
    InputBlocks& in = c.input;
    Cut cut;
    const int number = c.piece->number;
    while (cut.lines < wanted && !cut.failure) {
        if (in.at == in.size && !in.ended && !c.line.inputEnded) {
            // The count is shown, and signals looked for, before every read
            // that may fail or wait.
            if (c.linesFromThisBlock) {
                c.linesFromThisBlock = false;
                break;
            }
            int error = 0;
            const InputStep step = ReadMoreInput(in, jobs, c.pool, c.blockBytes, error);
            if (step == InputStep::Waiting) break;
            if (step == InputStep::Failed) {
                DropHeld(c);
                cut.failure = FailureAt(PieceFailure::Step::Reading, number, c.pieceLines, error, at);
                break;
            }
            c.linesFromThisBlock = true;  // even without a line: a line that never ends must not hold the caller
            continue;
        }
        const std::size_t room = c.blockBytes - c.pieceBytes % c.blockBytes;
        const auto maxLines = static_cast<std::size_t>(wanted - cut.lines);
        if (in.ended || c.line.inputEnded) {
            // The end of the input: the open line is complete.
            if (BetweenLines(c.line)) {
                cut.inputEnded = true;
                break;
            }
            if (!StagingRoom(c, jobs)) {
                cut.failure = FailureAt(PieceFailure::Step::Reading, number, c.pieceLines, 7, at);
                break;
            }
            bool lost = false;
            cut.lines += static_cast<int>(TakeByTheRules(c, jobs, room, maxLines, true, at, lost).lines);
            continue;
        }
        if (BetweenLines(c.line) && SpanRoom(c)) {
            PlainRun run;
            auto scan = [&] { run = ScanPlainLines(in.in->data + in.at, std::min(in.size - in.at, room), maxLines); };
            if (!ReadCurrentBlock(in, scan)) continue;  // read from here on
            if (run.lines > 0) {
                UseBlock(in.in);
                const bool full = (c.pieceBytes + run.bytes) % c.blockBytes == 0;
                c.pieceLines += static_cast<int>(run.lines);
                c.pieceBytes += run.bytes;
                Span span{in.in, static_cast<std::uint32_t>(in.at), static_cast<std::uint32_t>(run.bytes), full,
                          c.pieceLines};
                ++c.spansInBlock;
                if (full) c.spansInBlock = 0;
                PutSpan(c, jobs, span, at);
                in.at += run.bytes;
                cut.lines += static_cast<int>(run.lines);
                continue;
            }
        }
        // The slow way: what the rules make of the bytes, into staging.
        if (!StagingRoom(c, jobs)) {
            cut.failure = FailureAt(PieceFailure::Step::Reading, number, c.pieceLines, 7, at);
            break;
        }
        bool lost = false;
        const LineScan scan = TakeByTheRules(c, jobs, room, maxLines, false, at, lost);
        if (lost) continue;  // read from here on
        cut.lines += static_cast<int>(scan.lines);
        if (scan.stop == LineStop::TooLong) {
            DropHeld(c);
            cut.failure = FailureAt(PieceFailure::Step::Reading, number, c.pieceLines, 5, at);
        }
    }
    return cut;
}

int RewindCutting(Cutting& c, std::uint64_t inputStart, std::uint64_t linesBefore) {
    DropHeld(c);
    if (c.staging != nullptr) ReleaseBlock(c.staging);
    c.staging = nullptr;
    c.stagingUsed = 0;
    InputBlocks& in = c.input;
    if (in.in != nullptr) ReleaseBlock(in.in);
    in.in = nullptr;
    in.inWindow = false;
    in.size = in.at = 0;
    in.blockStart = inputStart;
    in.ended = false;
    c.line = LineState{};
    c.linesFromThisBlock = false;
    c.endedByCtrlZ = false;
    c.linesOfEarlierPieces = linesBefore;
    c.piece = nullptr;
    c.putEnd = 0;
    c.pieceBytes = 0;
    c.pieceLines = 0;
    c.spansInBlock = 0;
    return ReadFrom(in.handle, inputStart);
}

void DropHeld(Cutting& c) {
    for (const Span& span : c.held) ReleaseBlock(span.block);
    c.pieceBytes -= c.heldBytes;
    c.held.clear();
    c.heldBytes = 0;
}

void EndCutting(Cutting& c) {
    for (const Span& span : c.held) ReleaseBlock(span.block);
    c.held.clear();
    if (c.staging != nullptr) ReleaseBlock(c.staging);
    c.staging = nullptr;
    CloseInput(c.input);
}

}  // namespace linechop
