// Reads ahead of the program, on a thread of its own, as far as its blocks go.
#include "runtime/read_ahead.h"

#include <cerrno>

#include "runtime/helper_threads.h"
#include "runtime/host/host_files.h"

namespace linechop {

// Started once every member is in place: the thread looks at them at once.
ReadAhead::ReadAhead() { worker_ = StartHelperThread(&ReadAhead::Work, this); }

ReadAhead::~ReadAhead() {
    // With no thread, join() would throw.
    if (!running()) return;
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

// Call it with no read under way, as after stop(), or an old result would join the new queue.
// Given two blocks, the worker reads twice, then waits for recycle().
void ReadAhead::start(int handle, std::size_t size, std::vector<Block> blocks) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle_ = handle;
        size_ = size;
        free_ = std::move(blocks);
        read_.clear();
        ended_ = false;
    }
    started_ = true;
    changed_.notify_all();
}

// Results come in read order. After one of 0 or less none follows until the next start(), so
// another call would wait for good.
long ReadAhead::next(Block& block, int& error) {
    auto lock = LockSoon(mutex_);
    WaitSoon(lock, changed_, steps_, [this] { return !read_.empty(); });
    Read read = std::move(read_.front());
    read_.pop_front();
    block = std::move(read.block);
    error = read.error;
    return read.result;
}

void ReadAhead::recycle(Block block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(block));
    }
    changed_.notify_all();
}

void ReadAhead::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;  // no read after the one under way
    // The worker clears reading_ and queues its result under one hold of the lock, so the clearing
    // below catches that result too.
    changed_.wait(lock, [this] { return !reading_; });
    free_.clear();
    read_.clear();
    started_ = false;
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (!ended_ && !free_.empty()); });
        if (stopping_) return;
        Read read;
        read.block = std::move(free_.back());
        free_.pop_back();
        reading_ = true;
        // Copied under the lock, since the read runs without it, leaving next() and recycle() free
        // to go on.
        const int handle = handle_;
        const std::size_t size = size_;
        lock.unlock();
        read.result = ReadSome(handle, read.block.get(), size);
        // Taken before locking again, which could change errno.
        read.error = read.result < 0 ? errno : 0;
        lock.lock();
        reading_ = false;
        if (read.result <= 0) ended_ = true;
        read_.push_back(std::move(read));
        steps_.fetch_add(1, std::memory_order_release);
        // The worker and stop() wait on this same condition, as next() does, so all are woken.
        changed_.notify_all();
    }
}

}  // namespace linechop
