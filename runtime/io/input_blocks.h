// Where the cutting takes the input's bytes from: blocks of the pool, read
// into by the program's thread.  A read goes into the free tail of the
// current block, so that an input that comes a line at a time fills a block
// as one that comes at once does, and what the pieces hold of it is
// bounded by bytes, never by reads.
//
// A regular input is read through a mapping of its file instead, where the
// host maps and the run allows it: its blocks are then a window's
// (blocks.h), at the places a read would have brought them from, and the
// pieces are written from the file's own pages.  The mapping is made when
// more is needed than the file layer read, for the file as large as it is
// then; where it ends, or where a page cannot be had (the file cut shorter
// or unreadable under it), the rest is read with read(), which says what
// the file holds from there: the run then ends as reading would end it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_calls.h"
#include "host/mapped_input.h"
#include "runtime/io/blocks.h"

namespace linechop {

struct Jobs;

struct InputBlocks {
    int handle = -1;  // the engine's own descriptor of the input
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    Block* in = nullptr;  // the current block: bytes [0, size) read, [at, size) not yet cut
    std::size_t size = 0, at = 0;
    std::uint64_t blockStart = 0;  // where in the input the current block's first byte lies
    bool ended = false;            // the physical end was read
    // ---- a mapped input ----
    bool mapWanted = false;  // a mapping is to be tried when more is needed (once)
    bool mapped = false;     // blocks come from the window of `mapping`
    bool inWindow = false;   // the current block is the window's
    InputMapping mapping;    // of the file as large as it was; kept until the input is closed
    BlockPool* window = nullptr;
    int readError = 0;  // a read from where a lost page left the cutting failed: the next read's
};

enum class InputStep : std::uint8_t { Block, Waiting, Failed };

// More of the input after `at`: into the current block's tail, or into a
// new block when it is full (or none is there); of a mapped input, the
// window's next block.  Waiting: a stream has nothing yet (after a short
// wait), or a signal came.  Failed: `error` is the run-time error number.
InputStep ReadMoreInput(InputBlocks& input, Jobs& jobs, BlockPool& pool, std::size_t blockBytes, int& error);
// Lets go of the current block, and of the descriptor and the mapping.
void CloseInput(InputBlocks& input);

// A page of the current block, a window's, is gone: the input goes on with
// read() from where the cutting stands (the current block let go).
void LeaveWindow(InputBlocks& input);

// Runs `work`, which reads the current block's bytes: true when it ran to
// its end.  False when a page of the mapping it read was gone: the input
// then goes on with read() from where the cutting stands, and the caller
// undoes what `work` did.  So `work` holds no lock, and nothing with a
// destructor, and changes nothing it cannot undo.
template <typename Work>
bool ReadCurrentBlock(InputBlocks& input, Work& work) {
    if (!input.inWindow) {
        work();
        return true;
    }
    if (TouchMapping(input.mapping, work)) return true;
    LeaveWindow(input);
    return false;
}

}  // namespace linechop
