// The blocks the split's bytes pass through: read into from the input,
// written out to the pieces from where they lie.  A block is used by the
// reader that fills it and by every span of a piece that points into it;
// once none uses it, it goes back to its pool for the next read.  A pool
// holds at most a set number of blocks, so the memory of a split stays the
// same whatever the input's size.  Taking never waits: when every block is
// in use the taker is told so and decides what to do (the jobs of the
// pieces then wait for writers to give some back, or write them itself).
//
// A pool may also be a window of a mapped input: its blocks own no memory,
// their data points into the mapping where the taker says, and their pages
// go back to the system (the file keeps them) once none uses them, so that
// what the window holds in memory is bounded as a pool's blocks are.  The
// pages go back a chunk of the input at a time, by whoever lets go of the
// chunk's last block once the taker has gone past it: each giving back
// interrupts every processor the process runs on, and per block that cost
// more than the read it saves.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/io/locks.h"

namespace linechop {

struct BlockPool;
struct InputMapping;

struct Block {
    // Page-aligned, the pool's block size; in a window, where the taker put
    // it in the mapping (read only), and the bytes it holds there.
    std::uint8_t* data = nullptr;
    std::size_t viewBytes = 0;
    bool inChunk = false;  // counted among its chunk's blocks
    std::atomic<int> users{0};
    BlockPool* pool = nullptr;
};

// The input's bytes given back together, and the chunks of them a window
// follows at once (beyond that, each block's pages go back as it does).
inline constexpr std::uint64_t kWindowChunkBytes = 2u << 20;
inline constexpr int kWindowChunks = 16;
// The chunks whose pages a window holds at most: a block in one more waits
// until the oldest is given back, so that a writer behind the others keeps
// no more of the input in memory than the window.
inline constexpr int kResidentChunks = 4;

// A chunk of a window: its blocks in use, and whether the taker went past it.
struct WindowChunk {
    std::uint64_t index = 0;  // the input's bytes [index, index + 1) x kWindowChunkBytes
    int blocks = 0;
    bool passed = false;
};

struct BlockPool {
    BlockPool(std::size_t blockBytes, std::size_t most, const InputMapping* window = nullptr);
    ~BlockPool();  // every block must be back
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    const std::size_t blockBytes;
    const InputMapping* const window;  // a window of this mapping; none: blocks of memory

    Mutex mutex;
    std::size_t most GUARDED_BY(mutex);
    std::vector<Block*> free GUARDED_BY(mutex);  // reserved for the most there may be: giving back never allocates
    std::size_t made GUARDED_BY(mutex) = 0;
    bool memoryShort GUARDED_BY(mutex) = false;  // a block could not be had
    std::array<WindowChunk, kWindowChunks> chunks GUARDED_BY(mutex){};
    int chunkCount GUARDED_BY(mutex) = 0;
};

// A block with one user: a free one, or a new one while there are fewer
// than the most; nullptr when there is none now (or no memory for one).
Block* TakeBlock(BlockPool& pool);
// A window's block for the input's bytes from `offset` on: nullptr also
// when their chunk would be one more than the window holds.
Block* TakeView(BlockPool& pool, std::uint64_t offset);
// Makes blocks until the pool holds `most` of them (and may hold as many):
// false, with the pool as it was, when memory for them cannot be had.
bool MakeBlocks(BlockPool& pool, std::size_t most);
// From now on the pool holds at most `most`: free blocks beyond that go back
// to the system now, and the others as they come back.
void ShrinkPool(BlockPool& pool, std::size_t most);
// Whether a block is free or can be made now.
bool BlockAvailable(BlockPool& pool);
// The most blocks the pool holds now.
std::size_t BlocksAtMost(BlockPool& pool);

// A window's block, its data and viewBytes set by the taker, is in use
// (within one chunk of the input, unless larger than a chunk).
void PlaceInWindow(Block* block);

// One more user of the block.
inline void UseBlock(Block* block) { block->users.fetch_add(1, std::memory_order_relaxed); }
// One user less; the last one gives the block back to its pool.
void ReleaseBlock(Block* block);

}  // namespace linechop
