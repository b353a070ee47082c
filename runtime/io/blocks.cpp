// Blocks and their pool.
#include "runtime/io/blocks.h"

#include <new>

#include "host/mapped_input.h"
#include "host/process_limits.h"

namespace linechop {
namespace {

constexpr std::size_t kPageSize = 4096;

// Rounds the block size up to whole pages: 5000 bytes become 8192, and 4096 stay 4096. Taking and
// giving back both use this figure, so the sizes agree.
std::size_t PagedBytes(const BlockPool& pool) { return (pool.blockBytes + kPageSize - 1) / kPageSize * kPageSize; }

Block* NewBlock(BlockPool& pool) {
    // A window's block starts with null data. ReleaseBlock takes null to mean that the view was
    // never placed and has no pages to let go of.
    if (pool.window != nullptr) {
        Block* view = new (std::nothrow) Block;
        if (view != nullptr) view->pool = &pool;
        return view;
    }
    std::uint8_t* data = TakePages(PagedBytes(pool));
    if (data == nullptr) return nullptr;
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) {
        // No Block owns these pages yet, so they would be lost if they were not returned here.
        GivePagesBack(data, PagedBytes(pool));
        return nullptr;
    }
    block->data = data;
    block->pool = &pool;
    return block;
}

// Where a window's block lies in its input.
std::uint64_t OffsetInWindow(const BlockPool& pool, const Block* block) {
    return static_cast<std::uint64_t>(block->data - pool.window->bytes);
}

// The chunk a window's block lies wholly in; -1: none (it goes back alone).
int ChunkOf(BlockPool& pool, const Block* block) REQUIRES(pool.mutex) {
    // A block that was not counted in a chunk must not lower a chunk's count later.
    if (!block->inChunk) return -1;
    const std::uint64_t index = OffsetInWindow(pool, block) / kWindowChunkBytes;
    for (int k = 0; k < pool.chunkCount; ++k)
        if (pool.chunks[static_cast<std::size_t>(k)].index == index) return k;
    return -1;
}

// Takes the index by value, since callers run this after unlocking, when the chunk's slot may
// already hold another chunk.
void GiveChunkBack(const BlockPool& pool, std::uint64_t index) {
    LetGoOfPages(*pool.window, index * kWindowChunkBytes, kWindowChunkBytes);
}

void DeleteBlock(BlockPool& pool, Block* block) {
    // A window's data lies in the mapping, so only the Block itself is deleted.
    if (pool.window == nullptr) GivePagesBack(block->data, PagedBytes(pool));
    delete block;
}

}  // namespace

BlockPool::BlockPool(std::size_t bytes, std::size_t mostBlocks, const InputMapping* mapping)
    : blockBytes(bytes), window(mapping), most(mostBlocks) {
    MutexLock lock(mutex);
    free.reserve(most);
}

BlockPool::~BlockPool() {
    MutexLock lock(mutex);
    for (Block* block : free) DeleteBlock(*this, block);
}

namespace {

Block* TakeFreeBlock(BlockPool& pool) REQUIRES(pool.mutex) {
    Block* block = nullptr;
    if (!pool.free.empty()) {
        block = pool.free.back();
        pool.free.pop_back();
    } else if (pool.made < pool.most && !pool.memoryShort) {
        block = NewBlock(pool);
        // Once an allocation fails, later takes stop trying for new blocks until MakeBlocks
        // succeeds or ShrinkPool clears the flag. Free blocks are still handed out.
        if (block == nullptr) pool.memoryShort = true;
        else ++pool.made;
    }
    if (block != nullptr) block->users.store(1, std::memory_order_relaxed);
    return block;
}

// Whether a block of the chunk `index` keeps the window within its chunks:
// the chunk holds blocks already, or fewer other chunks do than it may hold.
bool ChunkRoom(BlockPool& pool, std::uint64_t index) REQUIRES(pool.mutex) {
    // Chunks without blocks in use do not count. With three other chunks in use a new one is
    // admitted, with four it is refused.
    int inUse = 0;
    for (int k = 0; k < pool.chunkCount; ++k) {
        const WindowChunk& chunk = pool.chunks[static_cast<std::size_t>(k)];
        if (chunk.index == index) return true;
        if (chunk.blocks > 0) ++inUse;
    }
    return inUse < kResidentChunks;
}

}  // namespace

Block* TakeBlock(BlockPool& pool) {
    MutexLock lock(pool.mutex);
    return TakeFreeBlock(pool);
}

Block* TakeView(BlockPool& pool, std::uint64_t offset) {
    MutexLock lock(pool.mutex);
    // This only checks for room. The chunk's count rises later, in PlaceInWindow, once the taker
    // has set data and viewBytes.
    if (!ChunkRoom(pool, offset / kWindowChunkBytes)) return nullptr;
    return TakeFreeBlock(pool);
}

bool MakeBlocks(BlockPool& pool, std::size_t most) {
    MutexLock lock(pool.mutex);
    try {
        // Reserving first means the push_back below cannot throw halfway, as the free list never
        // holds more than the blocks made.
        pool.free.reserve(most);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<Block*>::size_type freeBefore = pool.free.size();
    const std::size_t madeBefore = pool.made;
    while (pool.made < most) {
        Block* block = NewBlock(pool);
        if (block == nullptr) {
            // The lock is held throughout, so everything past freeBefore was made by this call and
            // can be undone.
            while (pool.free.size() > freeBefore) {
                DeleteBlock(pool, pool.free.back());
                pool.free.pop_back();
            }
            pool.made = madeBefore;
            return false;
        }
        pool.free.push_back(block);
        ++pool.made;
    }
    pool.most = most;
    pool.memoryShort = false;
    return true;
}

void ShrinkPool(BlockPool& pool, std::size_t most) {
    MutexLock lock(pool.mutex);
    pool.most = most;
    // With 40 made, 10 free and a new most of 8, ten go now and 30 remain. ReleaseBlock then
    // deletes the next 22 that come back.
    while (pool.made > pool.most && !pool.free.empty()) {
        DeleteBlock(pool, pool.free.back());
        pool.free.pop_back();
        --pool.made;
    }
    pool.memoryShort = false;  // what was given back may be had again
}

// The answer may be out of date once the lock is dropped, and it ignores the chunk limit, so a
// take can still return nullptr.
bool BlockAvailable(BlockPool& pool) {
    MutexLock lock(pool.mutex);
    return !pool.free.empty() || (pool.made < pool.most && !pool.memoryShort);
}

std::size_t BlocksAtMost(BlockPool& pool) {
    MutexLock lock(pool.mutex);
    return pool.most;
}

void PlaceInWindow(Block* block) {
    BlockPool& pool = *block->pool;
    const std::uint64_t from = OffsetInWindow(pool, block);
    const std::uint64_t index = from / kWindowChunkBytes;
    // Tests the last byte, not the one after it: a block ending exactly on a chunk boundary is
    // still within its chunk.
    const bool within = (from + block->viewBytes - 1) / kWindowChunkBytes == index;
    std::array<std::uint64_t, kWindowChunks> passed{};
    int passedCount = 0;
    {
        MutexLock lock(pool.mutex);
        // Blocks are taken in the input's order (a rewind starts it again):
        // no block of another chunk is taken until the taker comes back to it.
        bool known = false;
        // k does not advance after a removal, because the last entry has moved into slot k and
        // must be looked at too.
        for (int k = 0; k < pool.chunkCount;) {
            WindowChunk& chunk = pool.chunks[static_cast<std::size_t>(k)];
            if (chunk.index == index) {
                chunk.passed = false;
                chunk.blocks += within ? 1 : 0;
                known = true;
            } else if (!chunk.passed) {
                chunk.passed = true;
                // If blocks are still in use, the entry stays and the last ReleaseBlock gives the
                // chunk back.
                if (chunk.blocks == 0) {
                    passed[static_cast<std::size_t>(passedCount++)] = chunk.index;
                    chunk = pool.chunks[static_cast<std::size_t>(--pool.chunkCount)];
                    continue;
                }
            }
            ++k;
        }
        // When all the slots are taken, the block stays uncounted and its pages go back alone.
        if (!known && within && pool.chunkCount < kWindowChunks)
            pool.chunks[static_cast<std::size_t>(pool.chunkCount++)] = WindowChunk{index, 1, false};
        block->inChunk = within && (known || pool.chunks[static_cast<std::size_t>(pool.chunkCount - 1)].index == index);
    }
    for (int k = 0; k < passedCount; ++k) GiveChunkBack(pool, passed[static_cast<std::size_t>(k)]);
}

void ReleaseBlock(Block* block) {
    // fetch_sub returns the count before the decrement, so 1 marks the last user. The
    // acquire-release order makes the other users' work on the block visible before it is
    // recycled.
    if (block->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    BlockPool& pool = *block->pool;
    if (pool.window != nullptr && block->data != nullptr) {
        bool alone = false, chunkDone = false;
        std::uint64_t index = 0;
        {
            MutexLock lock(pool.mutex);
            const int k = ChunkOf(pool, block);
            if (k < 0) {
                alone = true;
            } else {
                WindowChunk& chunk = pool.chunks[static_cast<std::size_t>(k)];
                index = chunk.index;
                // A chunk emptied before the taker has passed it keeps its entry, as more of its
                // blocks may follow. PlaceInWindow gives it back later.
                if (--chunk.blocks == 0 && chunk.passed) {
                    chunkDone = true;
                    chunk = pool.chunks[static_cast<std::size_t>(--pool.chunkCount)];
                }
            }
        }
        // Outside the lock: giving pages back waits for the other processors.
        if (alone) LetGoOfPages(*pool.window, OffsetInWindow(pool, block), block->viewBytes);
        else if (chunkDone) GiveChunkBack(pool, index);
        // Cleared only after the offset was computed from it, and before the block can be taken
        // again.
        block->data = nullptr;
        block->inChunk = false;
    }
    // The block joins the free list only after its pages were let go, so no new taker can set its
    // data meanwhile.
    MutexLock lock(pool.mutex);
    if (pool.made > pool.most) {
        DeleteBlock(pool, block);
        --pool.made;
        return;
    }
    pool.free.push_back(block);
}

}  // namespace linechop
