// One read at a time, ahead of the program, on a thread of its own.
#include "runtime/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <system_error>

#include "runtime/host/host_files.h"

namespace linechop {

ReadAhead::ReadAhead() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        worker_ = std::thread(&ReadAhead::Work, this);
    } catch (const std::system_error&) {
        // no thread: the program reads for itself
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() {
    if (!running()) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !asked_; });
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void ReadAhead::start(int handle, Block block, std::size_t size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle_ = handle;
        block_ = std::move(block);
        size_ = size;
        asked_ = true;
        done_ = false;
    }
    started_ = true;
    changed_.notify_all();
}

long ReadAhead::finish(Block& block, int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    started_ = false;
    done_ = false;
    block = std::move(block_);
    error = error_;
    return result_;
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return asked_ || stopping_; });
        if (!asked_) return;
        const int handle = handle_;
        std::uint8_t* into = block_.get();
        const std::size_t size = size_;
        lock.unlock();
        const long result = ReadSome(handle, into, size);
        const int error = result < 0 ? errno : 0;
        lock.lock();
        result_ = result;
        error_ = error;
        asked_ = false;
        done_ = true;
        changed_.notify_all();
    }
}

}  // namespace linechop
