// Output blocks written by a few threads: one thread a lane, jobs under one lock.
#include "runtime/write_behind.h"

#include <algorithm>
#include <cerrno>

#include "runtime/helper_threads.h"
#include "runtime/host/host_files.h"

namespace linechop {
namespace {

// Looks for a next job, without the lock, before a lane's thread sleeps (some
// 100 to 200 us): the program gives jobs microseconds apart, and a sleep and a
// wake-up cost both sides more than that.
constexpr int kLooksBeforeSleeping = 5000;

}  // namespace

WriteBehind::WriteBehind(int lanes) : lanes_(static_cast<std::size_t>(lanes > 0 ? lanes : 0)) {
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
        // Work keeps a reference into lanes_, so the vector has its full size before the first
        // thread starts and must not be resized later.
        std::thread worker = StartHelperThread(&WriteBehind::Work, this, lane);
        // Stopping at the first refusal keeps thread k on lane k, so lanes 0 to lanes() - 1 are
        // the ones with a thread. A job put on a lane past those would never be done, and finish
        // would wait for it.
        if (!worker.joinable()) break;  // the lanes started so far serve
        workers_.push_back(std::move(worker));
    }
}

WriteBehind::~WriteBehind() {
    finish();
    {
        auto lock = LockSoon(mutex_);
        stopping_ = true;
        // Work reads this copy while it looks without the lock; stopping_ itself is read only
        // under it.
        stoppingSeen_.store(true);
    }
    for (Lane& lane : lanes_) lane.ready.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::uint64_t WriteBehind::Queue(int lane, Job job) {
    Lane& into = lanes_[static_cast<std::size_t>(lane)];
    // Numbering and queueing under one lock keep each lane's deque in rising order, which progress
    // relies on.
    job.number = ++lastGiven_;
    into.jobs.push_back(std::move(job));
    into.waiting.fetch_add(1, std::memory_order_release);
    into.ready.notify_one();
    return lastGiven_;
}

std::uint64_t WriteBehind::give(int lane, int handle, Block block, std::size_t length, bool close) {
    auto lock = LockSoon(mutex_);
    Job job;
    job.handle = handle;
    job.block = std::move(block);
    job.length = length;
    job.close = close;
    ++blocksOut_;
    return Queue(lane, std::move(job));
}

int WriteBehind::idlestLane(int among) const {
    auto lock = LockSoon(mutex_);
    std::size_t best = 0, least = SIZE_MAX;
    for (std::size_t lane = 0; lane < static_cast<std::size_t>(among) && lane < workers_.size(); ++lane) {
        const std::size_t load = lanes_[lane].jobs.size() + (lanes_[lane].busy ? 1 : 0);
        // Strictly less, so a tie goes to the lower lane: loads 2, 1, 1 give lane 1.
        if (load < least) {
            least = load;
            best = lane;
        }
    }
    return static_cast<int>(best);
}

std::uint64_t WriteBehind::giveMake(int lane, std::string path) {
    auto lock = LockSoon(mutex_);
    Job job;
    // Work tells a make job by its path not being empty. It carries no block, so blocksOut_ stays
    // as it is.
    job.makePath = std::move(path);
    return Queue(lane, std::move(job));
}

int WriteBehind::made(std::uint64_t job, int& error) {
    auto lock = LockSoon(mutex_);
    auto found = made_.end();
    WaitSoon(lock, finished_, steps_, [&] {
        found = std::find_if(made_.begin(), made_.end(), [&](const Made& m) { return m.job == job; });
        return found != made_.end();
    });
    const Made result = *found;
    // The entry is gone after this, so each job may be asked for only once; a second call would
    // wait on.
    made_.erase(found);
    error = result.error;
    return result.handle;
}

Block WriteBehind::takeBlock(std::size_t waitWhileOut) {
    auto lock = LockSoon(mutex_);
    // With waitWhileOut 4 and nothing back, 3 blocks out give an empty block at once, while 4 out
    // wait for a return.
    WaitSoon(lock, finished_, steps_, [&] { return !returned_.empty() || blocksOut_ < waitWhileOut; });
    if (returned_.empty()) return Block();
    Block block = std::move(returned_.back());
    returned_.pop_back();
    --blocksOut_;
    return block;
}

std::size_t WriteBehind::blocksOut() const {
    auto lock = LockSoon(mutex_);
    return blocksOut_;
}

WriteProgress WriteBehind::progress() const {
    auto lock = LockSoon(mutex_);
    // A lane's jobs are done in the order of their numbers.
    std::uint64_t through = lastGiven_;
    for (const Lane& lane : lanes_) {
        // With 9 jobs given, one lane busy on 4 and another with 7 at its front, through becomes
        // 3. Numbers start at 1, so the subtraction cannot wrap.
        if (lane.busy) through = std::min(through, lane.current - 1);
        else if (!lane.jobs.empty()) through = std::min(through, lane.jobs.front().number - 1);
    }
    if (failure_.job != 0) through = std::min(through, failure_.job - 1);
    return {through, failure_};
}

WriteFailure WriteBehind::finish() {
    auto lock = LockSoon(mutex_);
    WaitSoon(lock, finished_, steps_, [this] {
        for (const Lane& lane : lanes_)
            if (lane.busy || !lane.jobs.empty()) return false;
        return true;
    });
    return failure_;
}

void WriteBehind::Work(std::size_t index) {
    Lane& lane = lanes_[index];
    auto lock = LockSoon(mutex_);
    for (;;) {
        if (lane.jobs.empty() && !stopping_) {
            lock.unlock();
            for (int look = 0; look < kLooksBeforeSleeping; ++look) {
                if (lane.waiting.load(std::memory_order_acquire) != 0 || stoppingSeen_.load()) break;
                Pause();
            }
            RelockSoon(lock);
        }
        // The look above is only a hint; the condition is tested again under the lock.
        lane.ready.wait(lock, [&] { return stopping_ || !lane.jobs.empty(); });
        if (lane.jobs.empty()) return;  // stopping, with nothing left
        Job job = std::move(lane.jobs.front());
        lane.jobs.pop_front();
        lane.waiting.fetch_sub(1, std::memory_order_relaxed);
        lane.busy = true;
        lane.current = job.number;
        // After a failure, a later job writes nothing.
        const bool write = failure_.job == 0 || job.number < failure_.job;
        // The job is now a local, so the slow work runs unlocked while others queue and finish.
        // busy and current keep it in view of progress, idlestLane and finish meanwhile.
        lock.unlock();

        if (!job.makePath.empty()) {
            OpenedFile file;
            // A make passed over still leaves an entry in made_, or made would wait for it
            // forever.
            if (write) file = CreateForWriting(job.makePath);
            else file.systemError = ECANCELED;
            RelockSoon(lock);
            made_.push_back({job.number, file.handle, file.handle < 0 ? file.systemError : 0});
        } else {
            int error = write && job.length > 0 ? WriteEverything(job.handle, job.block.get(), job.length) : 0;
            if (job.close) {
                const int closeError = CloseHandle(job.handle);
                // An error from the write comes first, and a job that was passed over reports
                // none.
                if (write && error == 0) error = closeError;
            }
            RelockSoon(lock);
            // Lanes finish out of order: if job 7 fails and then job 5 does on another lane, 5
            // replaces 7.
            if (error != 0 && (failure_.job == 0 || job.number < failure_.job)) failure_ = {job.number, error};
            // The block goes back even after a failure, since takeBlock may be waiting for one.
            returned_.push_back(std::move(job.block));
        }
        lane.lastDone = job.number;
        lane.busy = false;
        steps_.fetch_add(1, std::memory_order_release);
        // made, takeBlock and finish wait here for different things, so all are woken.
        finished_.notify_all();
    }
}

}  // namespace linechop
