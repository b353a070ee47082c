// The next block of an input file, read by a thread of its own while the
// program works on the block before.  Meant for regular files, where reading
// a block early changes nothing the program or anyone else can see; the
// result of each read (the bytes, the end, an error) is handed over when the
// program asks for the block, in the order it would have read them itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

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

    // Starts reading up to size bytes from handle into block.
    void start(int handle, Block block, std::size_t size);
    // Whether a read was started and not yet finished.
    bool started() const { return started_; }
    // Waits for the read started: its block, and what read() gave (the
    // bytes, 0 at the end, -1 with the error number in error).
    long finish(Block& block, int& error);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    bool started_ = false;  // the program's side: a read is out
    bool asked_ = false;    // the worker's side: a read to do
    bool done_ = false;
    bool stopping_ = false;
    int handle_ = -1;
    Block block_;
    std::size_t size_ = 0;
    long result_ = 0;
    int error_ = 0;
};

}  // namespace linechop
