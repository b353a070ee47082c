// Output blocks written by a few threads while the program goes on reading.
//
// A job writes one block to a descriptor, or writes its last block and lets
// the descriptor go.  Jobs are numbered in the order they are given, from 1.
// Each job goes to a lane; a lane does its jobs one after the other, in that
// order, so the blocks of one file (one lane) reach it in order while files
// on different lanes are written at the same time.
//
// The first failure by job number is kept.  From then on no job numbered
// after it writes anything; a closing job still lets its descriptor go.  The
// caller decides what the failure means: it has gone on as though every job
// would succeed, and must put back what it did after the failing job.
//
// The threads block every signal, so a signal is always taken by the
// program's own thread, and a write of theirs is never interrupted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/file_table.h"

namespace linechop {

struct WriteFailure {
    std::uint64_t job = 0;  // 0: no job has failed
    int error = 0;          // the system's error number
};

struct WriteProgress {
    std::uint64_t doneWellThrough = 0;  // every job up to this one is done and did not fail
    WriteFailure failure;               // the first failure found so far
};

class WriteBehind {
public:
    // Up to `lanes` threads; fewer when the system gives fewer (see lanes()).
    explicit WriteBehind(int lanes);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Does every job given, then stops the threads.
    ~WriteBehind();

    int lanes() const { return static_cast<int>(workers_.size()); }
    // Of the first `among` lanes, the one with the least to do, the first of
    // those: the first lanes are kept busy and their threads awake, the
    // others join in when there is more to write.
    int idlestLane(int among) const;

    // Writes length bytes of block to handle on lane; with close, then lets
    // handle go.  The block comes back through takeBlock once it is written.
    std::uint64_t give(int lane, int handle, Block block, std::size_t length, bool close);

    // Makes a new file at path on lane (O_EXCL: it must not exist yet).  Its
    // failure is not the failure above: the caller makes the file itself then.
    std::uint64_t giveMake(int lane, std::string path);
    // Waits for that job: the new file's descriptor, or -1 with the system's
    // error number in error.
    int made(std::uint64_t job, int& error);

    // A block back from a finished job, empty when none is back; while none
    // is back and waitWhileOut blocks or more are out, it waits for one.
    Block takeBlock(std::size_t waitWhileOut);
    // Blocks given with jobs and not yet taken back.
    std::size_t blocksOut() const;

    // How far the jobs have come, in one look.
    WriteProgress progress() const;
    // Waits until every job given is done; the first failure, if any.
    WriteFailure finish();

private:
    struct Job {
        std::uint64_t number = 0;
        int handle = -1;
        Block block;
        std::size_t length = 0;
        bool close = false;
        std::string makePath;  // not empty: a job that makes this file
    };
    struct Made {
        std::uint64_t job = 0;
        int handle = -1;
        int error = 0;
    };
    struct Lane {
        std::deque<Job> jobs;
        std::atomic<std::size_t> waiting{0};  // jobs given and not yet taken, for a look without the lock
        std::uint64_t lastDone = 0;
        std::uint64_t current = 0;  // the job being done while busy
        bool busy = false;
        std::condition_variable ready;
    };

    // Numbers the job and puts it on the lane; the lock is held.
    std::uint64_t Queue(int lane, Job job);
    void Work(std::size_t lane);

    mutable std::mutex mutex_;
    std::condition_variable finished_;  // a job is done
    std::atomic<std::uint64_t> steps_{0};  // jobs done, for a look without the lock
    std::vector<Lane> lanes_;
    std::vector<std::thread> workers_;
    std::vector<Block> returned_;
    std::vector<Made> made_;  // files made and not yet asked for
    std::size_t blocksOut_ = 0;
    std::uint64_t lastGiven_ = 0;
    WriteFailure failure_;
    bool stopping_ = false;
    std::atomic<bool> stoppingSeen_{false};
};

}  // namespace linechop
