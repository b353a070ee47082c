// Blocks and their pool.
#include "runtime/io/blocks.h"

#include <cstdlib>
#include <new>

namespace linechop {
namespace {

// Lends page-aligned blocks and takes them back by user count. Both ways of taking share one
// routine under the pool's mutex, which reuses a free block before making another. The last
// release puts the block on the free list and wakes waiting threads, which then compete for it.
// Blocks keep their memory until the pool is destroyed.
constexpr std::size_t kPageSize = 4096;

Block* NewBlock(BlockPool& pool) {
    // Rounded up to whole pages, since aligned_alloc wants a multiple of the alignment: 5000 bytes
    // become 8192.
    const std::size_t bytes = (pool.blockBytes + kPageSize - 1) / kPageSize * kPageSize;
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(kPageSize, bytes));
    if (data == nullptr) return nullptr;
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) {
        std::free(data);
        return nullptr;
    }
    block->data = data;
    block->pool = &pool;
    return block;
}

// A block for the caller, the lock held; nullptr when none is free and no
// more may (or can) be made.
Block* TakeLocked(BlockPool& pool) {
    Block* block = nullptr;
    if (!pool.free.empty()) {
        block = pool.free.back();
        pool.free.pop_back();
    } else if (pool.made < pool.most && !pool.memoryShort) {
        block = NewBlock(pool);
        // Stays set, so later takes rely on the blocks already made.
        if (block == nullptr) pool.memoryShort = true;
        else ++pool.made;
    }
    if (block != nullptr) block->users.store(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

BlockPool::BlockPool(std::size_t bytes, std::size_t mostBlocks) : blockBytes(bytes), most(mostBlocks) {
    free.reserve(most);
}

BlockPool::~BlockPool() {
    for (Block* block : free) {
        std::free(block->data);
        delete block;
    }
}

Block* BlockPool::TryTake() {
    std::lock_guard<std::mutex> lock(mutex);
    return TakeLocked(*this);
}

Block* BlockPool::Take() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (closing) return nullptr;
        if (Block* block = TakeLocked(*this)) return block;
        if (made == 0 || !othersReturn) return nullptr;  // none will come back
        ++waiting;
        // The wait lets go of the mutex; afterwards closing and the free list are checked afresh.
        returned.wait(lock);
        --waiting;
    }
}

void BlockPool::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    returned.notify_all();
}

void ReleaseBlock(Block* block) {
    // Acquire and release order every user's accesses before the block's reuse.
    if (block->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    BlockPool& pool = *block->pool;
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.free.push_back(block);
    if (pool.waiting > 0) pool.returned.notify_all();
}

}  // namespace linechop
