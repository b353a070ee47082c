// Where the cutting takes the input's bytes from: blocks of the pool, read
// into by the program's thread.  A read goes into the free tail of the
// current block, so that an input that comes a line at a time fills a block
// as one that comes at once does, and what the pieces hold of it is
// bounded by bytes, never by reads.  (Another source of blocks, such as a
// window of a mapping, would stand behind the same two calls.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_calls.h"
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
};

enum class InputStep : std::uint8_t { Block, Waiting, Failed };

// More of the input after `at`: into the current block's tail, or into a
// new block when it is full (or none is there).  Waiting: a stream has
// nothing yet (after a short wait), or a signal came.  Failed: `error` is
// the run-time error number.
InputStep ReadMoreInput(InputBlocks& input, Jobs& jobs, BlockPool& pool, std::size_t blockBytes, int& error);
// Lets go of the current block, and of the descriptor.
void CloseInput(InputBlocks& input);

}  // namespace linechop
