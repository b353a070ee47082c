// The next blocks of an input file, read by a thread of its own while the
// program works on the block before.  Meant for regular files, where reading
// a block early changes nothing the program or anyone else can see; the
// result of each read (the bytes, the end, an error) is handed over when the
// program asks for the block, in the order it would have read them itself.
// Reading stops at the end or at the first error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/file_table.h"

namespace linechop {

class ReadAhead {
public:
    // The thread, with every signal blocked; running() says whether the
    // system gave one.
    ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Waits for a read under way, then stops the thread.
    ~ReadAhead();

    bool running() const { return worker_.joinable(); }

    // Starts reading handle ahead, size bytes a read, into the blocks given
    // (as many blocks as reads it may be ahead).
    void start(int handle, std::size_t size, std::vector<Block> blocks);
    // Whether it reads for a file (from start to stop).
    bool started() const { return started_; }
    // The next block, waiting for its read: what read() gave (the bytes, 0
    // at the end, -1 with the error number in error).
    long next(Block& block, int& error);
    // A block the program is done with, to read into again.
    void recycle(Block block);
    // Waits for the read under way; the blocks read and not taken are let go.
    void stop();

private:
    struct Read {
        Block block;
        long result = 0;
        int error = 0;
    };

    void Work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> steps_{0};  // reads done, for a look without the lock
    std::thread worker_;
    bool started_ = false;
    bool reading_ = false;  // the worker is in a read
    bool ended_ = false;    // a read gave the end or an error: no more reads
    bool stopping_ = false;
    int handle_ = -1;
    std::size_t size_ = 0;
    std::vector<Block> free_;
    std::deque<Read> read_;
};

}  // namespace linechop
