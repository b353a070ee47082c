// The blocks the split's bytes pass through: read into from the input,
// written out to the pieces from where they lie.  A block is used by the
// reader that fills it and by every span of a piece that points into it;
// once none uses it, it goes back to its pool for the next read.  A pool
// holds at most a set number of blocks, so the memory of a split stays the
// same whatever the input's size; taking one waits for a block back when
// all are in use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace linechop {

struct BlockPool;

struct Block {
    std::uint8_t* data = nullptr;  // page-aligned, the pool's block size
    std::atomic<int> users{0};
    BlockPool* pool = nullptr;
};

struct BlockPool {
    BlockPool(std::size_t blockBytes, std::size_t most);
    ~BlockPool();  // every block must be back
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block with one user: a free one, or a new one while there are fewer
    // than the most; nullptr when there is none now (or no memory for one).
    Block* TryTake();
    // The same, waiting for a block back while all are in use and another
    // thread may give one back; nullptr when none can come (no memory for
    // more, and no one else to give one back), or once closing.
    Block* Take();
    // Take gives nothing from now on; a thread waiting in it returns.
    void Close();

    const std::size_t blockBytes;
    const std::size_t most;

    std::mutex mutex;
    std::condition_variable returned;
    std::vector<Block*> free;  // reserved for `most`: giving back never allocates
    std::size_t made = 0;
    int waiting = 0;            // threads in Take
    bool memoryShort = false;   // a block could not be had
    bool closing = false;       // Take gives no more blocks
    bool othersReturn = false;  // threads other than the taker give blocks back: Take may wait for one
};

// One more user of the block.
inline void UseBlock(Block* block) { block->users.fetch_add(1, std::memory_order_relaxed); }
// One user less; the last one gives the block back to its pool.
void ReleaseBlock(Block* block);

}  // namespace linechop
