// The jobs of the pieces and their writers (see jobs.h for the states).
//
// Locks: Jobs::mutex for the jobs' states and the threads' sleep; each
// pool has its own.  No lock is held across a system call that moves data.
#include "runtime/io/jobs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "host/file_calls.h"
#include "host/file_errors.h"
#include "host/mapped_input.h"

namespace linechop {
namespace {

// Slots the naming frees before the program, waiting for one, goes on: a
// wake-up for every piece named would cost more than the waits.
constexpr int kSlotsBeforeWake = kJobSlots / 4;

std::size_t SlotIndex(const Jobs& w, int number) { return static_cast<std::size_t>(number - 1) % w.slots; }

Job* JobOfPiece(Jobs& w, int number) REQUIRES(w.mutex) {
    Job& job = w.jobs[SlotIndex(w, number)];
    return job.state != JobState::Free && job.number == number ? &job : nullptr;
}

// ---- writing a job's blocks ----

// Where the job's next block ends among the spans handed: the index past
// its last span, or 0 when that cannot be told yet; `last` says whether
// it is the piece's last block, which goes out at the close.
std::uint32_t NextBlockEnd(const Job& job, bool& last) {
    for (std::uint32_t k = job.taken; k != job.handed; ++k) {
        if (!SpanAt(job, k).endsBlock) continue;
        // Full: it goes out once the next byte of the piece is there, or at the close.
        last = k + 1 == job.handed;
        return !last || job.closed ? k + 1 : 0;
    }
    last = true;
    return job.closed && job.handed != job.taken ? job.handed : 0;
}

// The block that ends at span `end` went out: `bytes` more, and the lines
// complete in what went out.
void BlockWritten(Job& job, bool last, std::uint32_t end, std::uint64_t bytes) {
    job.bytesWritten += bytes;
    job.linesWritten = last ? job.lines : SpanAt(job, end - 1).linesBefore;
}

// The job's failure, written synchronously, at the block that ends at span `end`.
void FailJob(Job& job, bool last, std::uint32_t end, int error) {
    if (error == EFAULT) {
        // Its bytes lay in a page of the mapped input that the file no
        // longer has: the input could not be read, and nothing of the
        // block stays in the piece.
        CutToSize(job.handle, job.bytesWritten);
        job.failure = FailureAt(PieceFailure::Step::Reading, job.number, job.linesWritten,
                                FileErrorNumber(FileAction::Read, EIO), job.copyAt);
        return;
    }
    const int number = FileErrorNumber(FileAction::Write, error);
    if (!last) {
        job.failure =
            FailureAt(PieceFailure::Step::Writing, job.number, SpanAt(job, end - 1).linesBefore, number, job.copyAt);
    } else {
        job.failure = FailureAt(job.leftOpen ? PieceFailure::Step::AtEnd : PieceFailure::Step::Closing, job.number,
                                job.lines, number, job.closeAt);
    }
}

// Writes one block, the spans [taken, end): 0 or the errno; `bytes` its
// size.  A block of more spans than one call gathers is put together
// first: it goes out in one write all the same.
int WriteJobBlock(Job& job, std::uint32_t end, std::uint64_t& bytes) {
    if (job.truncationPending) {
        if (int error = CutToEmpty(job.handle)) return error;
        job.truncationPending = false;
    }
    BytesAt parts[kMostGathered];
    int count = 0;
    bytes = 0;
    for (std::uint32_t k = job.taken; k != end; ++k) {
        const Span& span = SpanAt(job, k);
        if (count < kMostGathered) parts[count] = {span.block->data + span.offset, span.length};
        ++count;
        bytes += span.length;
    }
    if (count <= kMostGathered) return WriteEverythingGathered(job.handle, parts, count);
    std::unique_ptr<std::uint8_t[]> whole(new (std::nothrow) std::uint8_t[bytes]);
    if (!whole) return ENOMEM;
    const InputMapping* window = nullptr;
    for (std::uint32_t k = job.taken; k != end && window == nullptr; ++k) window = SpanAt(job, k).block->pool->window;
    auto gather = [&] {
        std::size_t at = 0;
        for (std::uint32_t k = job.taken; k != end; ++k) {
            const Span& span = SpanAt(job, k);
            std::memcpy(whole.get() + at, span.block->data + span.offset, span.length);
            at += span.length;
        }
    };
    if (window == nullptr) gather();
    else if (!TouchMapping(*window, gather))
        return EFAULT;  // a page of the mapped input is gone, as a write from it would have found
    return WriteEverything(job.handle, whole.get(), static_cast<std::size_t>(bytes));
}

// Lets go of the spans [taken, end).
void TakeSpans(Job& job, std::uint32_t end) {
    for (std::uint32_t k = job.taken; k != end; job.taken = ++k) ReleaseBlock(SpanAt(job, k).block);
}

// Synchronously: writes every block of the job that can go out now.  Once
// the job failed it writes nothing more, and lets go of what it is handed.
void WriteReadySynchronously(Job& job) {
    for (;;) {
        if (job.failure || job.handle < 0) {
            TakeSpans(job, job.handed);
            return;
        }
        bool last = false;
        const std::uint32_t end = NextBlockEnd(job, last);
        if (end == 0) return;
        std::uint64_t bytes = 0;
        if (const int error = WriteJobBlock(job, end, bytes)) FailJob(job, last, end, error);
        else BlockWritten(job, last, end, bytes);
        TakeSpans(job, end);
    }
}

// Blocks came back: a program that waits for one is told.
void BlocksCameBack(Jobs& w) REQUIRES(w.mutex) {
    if (w.waitingForBlock) w.progress.NotifyAll();
}

// By a writer, the lock held and let go around each write: writes every
// block that can go out now.  False when a write failed: the block's
// spans stay, for the program to write it again.
bool WriteReadyAsWriter(Jobs& w, Job& job) REQUIRES(w.mutex) {
    for (;;) {
        if (w.stop) return true;
        bool last = false;
        const std::uint32_t end = NextBlockEnd(job, last);
        if (end == 0) return true;
        job.writing = true;
        w.mutex.Unlock();
        std::uint64_t bytes = 0;
        const int error = WriteJobBlock(job, end, bytes);
        w.mutex.Lock();
        job.writing = false;
        if (error != 0) {
            job.writerError = error;
            return false;
        }
        BlockWritten(job, last, end, bytes);
        TakeSpans(job, end);
        BlocksCameBack(w);
    }
}

// The same for a complete job, which no one else looks at: without the lock.
bool WriteCompleteJob(Job& job) {
    for (;;) {
        bool last = false;
        const std::uint32_t end = NextBlockEnd(job, last);
        if (end == 0) return true;
        std::uint64_t bytes = 0;
        if (const int error = WriteJobBlock(job, end, bytes)) {
            job.writerError = error;
            return false;
        }
        BlockWritten(job, last, end, bytes);
        TakeSpans(job, end);
    }
}

// A writer closes the job's file: false when the close failed (its error
// is kept: the bytes went out, and no close can be made again).
bool CloseByWriter(Job& job) {
    const int error = CloseHandle(job.handle);
    job.handle = -1;
    job.closeError = error;
    if (error != 0) job.writerError = error;
    return error == 0;
}

// ---- the rule: a writer gives a job back ----

void GiveBack(Jobs& w, Job& job) REQUIRES(w.mutex) {
    job.state = JobState::GivenBack;
    // No room for what the writers made: what they made ahead of the pieces
    // before it takes room those would have.
    if (IsLackOfRoom(job.writerError)) w.roomShort = true;
    w.stop = true;
    w.givenBack.store(true, std::memory_order_relaxed);
    w.workReady.NotifyAll();
    for (CondVar& more : w.more) more.NotifyAll();
    w.progress.NotifyAll();
}

// Makes the file of a job a writer took: under its name while `named`
// holds (the naming is this writer's, and every piece before the job is
// complete), unnamed otherwise.  False when it cannot be made: the job is
// then given back.
bool MakeJobFile(Jobs& w, Job& job, bool& named) {
    try {
        if (named) {
            const PieceFile file = CreateNewPieceFile(w.directory, job.number);
            if (file.handle >= 0) {
                job.handle = file.handle;
                job.unnamed = false;
                job.madeByWriter = true;
                return true;
            }
            named = false;
            job.writerError = file.systemError;
            return false;  // its name is there in some letters, or it cannot be made
        }
        const PieceFile file = OpenUnnamedPieceFile(w.directory);
        if (file.handle < 0) {
            job.writerError = file.systemError;
            return false;
        }
        job.handle = file.handle;
        job.unnamed = true;
        return true;
    } catch (const std::bad_alloc&) {
        named = false;
        job.writerError = ENOMEM;
        return false;
    }
}

// Names (and closes) the written jobs whose turn it is, a few at a time.
// The lock is held, and let go around their system calls.
void NameJobsInOrder(Jobs& w) REQUIRES(w.mutex) {
    if (w.naming) return;
    w.naming = true;
    std::array<Job*, kJobsPerBatch> turn{};
    while (!w.stop) {
        int count = 0;
        for (Job* job; count < kJobsPerBatch && (job = JobOfPiece(w, w.nextToName + count)) != nullptr &&
                       job->state == JobState::Written;)
            turn[count++] = job;
        if (count == 0) break;
        w.mutex.Unlock();
        int done = 0;
        for (; done < count; ++done) {
            Job& job = *turn[done];
            if (job.unnamed) {
                int error = 0;
                try {
                    error = NamePieceFile(w.directory, job.handle, job.number);
                } catch (const std::bad_alloc&) {
                    error = ENOMEM;
                }
                if (error != 0) {
                    job.writerError = error;
                    break;
                }
                job.unnamed = false;
            }
            if (job.handle >= 0 && !CloseByWriter(job)) break;
        }
        w.mutex.Lock();
        for (int i = 0; i < done; ++i) {
            turn[i]->state = JobState::Free;
            ++w.nextToName;
        }
        if (done < count) GiveBack(w, *turn[done]);
        if (w.programWaiting && w.waitedJob == nullptr && w.nextToName >= w.wakeProgramAt) w.progress.NotifyOne();
    }
    w.naming = false;
}

// ---- the writers ----

// Whether a job is worth a writer's taking it: complete, or enough of it
// there, or waited for.  A piece that is not is left to grow, so that a
// writer is woken once for it rather than for every block.
bool ReadyForWriter(const Job& job) { return job.closed || job.hurried || job.bytesHanded >= kBytesBeforeWake; }

// The next job for a writer: the jobs are given out in the order of the pieces.
Job* NextQueuedJob(Jobs& w) REQUIRES(w.mutex) {
    Job* job = JobOfPiece(w, w.nextToTake);
    if (job == nullptr || job->state != JobState::Queued || !ReadyForWriter(*job)) return nullptr;
    ++w.nextToTake;
    w.waitingBytes -= std::min(w.waitingBytes, job->bytesHanded);
    w.waitingJobs -= std::min(w.waitingJobs, 1);
    job->state = JobState::Writing;
    return job;
}

// Takes for writing, in their order, up to `most` complete jobs queued
// next, and no more once they come to kBytesBeforeWake: how many.  Large
// pieces go one to a writer, so that each writer has one.
int TakeCompleteJobs(Jobs& w, Job** taken, int most, std::uint64_t bytes = 0) REQUIRES(w.mutex) {
    int count = 0;
    for (Job* next; count < most && bytes < kBytesBeforeWake && (next = JobOfPiece(w, w.nextToTake)) != nullptr &&
                    next->state == JobState::Queued && next->closed;) {
        bytes += next->bytesHanded;
        taken[count++] = NextQueuedJob(w);
    }
    return count;
}

// Writes complete jobs, taken together, without the lock: the program no
// longer looks at a job once it is closed.  When the first is the one
// whose turn it is to be named, the naming is this writer's meanwhile and
// the jobs are made under their names, each once the one before it is
// complete and closed, as writing synchronously makes them.  The first job
// that meets anything is given back, and so is every one after it.
void WriteCompleteJobs(Jobs& w, Job* const* jobs, int count) REQUIRES(w.mutex) {
    const bool head = !w.naming && jobs[0]->number == w.nextToName;
    if (head) w.naming = true;  // the directory's listing is this thread's meanwhile
    const bool stopped = w.stop;
    w.mutex.Unlock();
    bool named = head;
    int written = 0;
    for (; written < count && !stopped; ++written) {
        Job& job = *jobs[written];
        // A job the program opened by its name has its file already.
        if ((job.handle < 0 && !MakeJobFile(w, job, named)) || !WriteCompleteJob(job)) break;
        if (!job.unnamed && !CloseByWriter(job)) break;
    }
    w.mutex.Lock();
    if (head) w.naming = false;
    for (int i = 0; i < count; ++i) {
        if (i < written) jobs[i]->state = JobState::Written;
        else GiveBack(w, *jobs[i]);
    }
    BlocksCameBack(w);
    NameJobsInOrder(w);
}

// Writes a job that is not complete yet, as its bytes come.
void WriteGrowingJob(Jobs& w, Job& job) REQUIRES(w.mutex) {
    const std::size_t slot = SlotIndex(w, job.number);
    if (job.handle < 0) {
        const bool head = job.number == w.nextToName && !w.naming;
        if (head) w.naming = true;
        w.mutex.Unlock();
        bool named = head;
        const bool made = MakeJobFile(w, job, named);  // the program may hand over more meanwhile
        w.mutex.Lock();
        if (head) w.naming = false;
        if (!made) return GiveBack(w, job);
    }
    for (;;) {
        if (!WriteReadyAsWriter(w, job) || w.stop) return GiveBack(w, job);
        if (job.closed && job.taken == job.handed) break;
        // All of it that can go is out: the program may be waiting for that.
        if (w.programWaiting && w.waitedJob == &job) w.progress.NotifyOne();
        job.writerWaiting = true;
        w.more[slot].Wait(w.mutex);
        job.writerWaiting = false;
    }
    if (!job.unnamed) {
        w.mutex.Unlock();
        const bool closed = CloseByWriter(job);
        w.mutex.Lock();
        if (!closed) return GiveBack(w, job);
    }
    job.state = JobState::Written;
    if (w.programWaiting && w.waitedJob == &job) w.progress.NotifyOne();
    NameJobsInOrder(w);
}

void WriterThread(void* argument) {
    Jobs& w = *static_cast<Jobs*>(argument);
    MutexLock lock(w.mutex);
    std::array<Job*, kJobsPerBatch> taken{};
    for (;;) {
        if (w.stop) return;
        Job* job = NextQueuedJob(w);
        if (job == nullptr) {
            ++w.writersIdle;
            w.workReady.Wait(w.mutex);
            --w.writersIdle;
            continue;
        }
        if (!job->closed) {
            WriteGrowingJob(w, *job);
            continue;
        }
        taken[0] = job;
        const int count = 1 + TakeCompleteJobs(w, taken.data() + 1, kJobsPerBatch - 1, job->bytesHanded);
        WriteCompleteJobs(w, taken.data(), count);
    }
}

// ---- the program's side ----

// Every block is in use and someone must wait for one: all the jobs given
// get their writers now, so that blocks come back.
void WakeWritersForBlocks(Jobs& w) REQUIRES(w.mutex) {
    if (w.waitingBytes > 0 && w.writersIdle > 0) w.workReady.NotifyAll();
}

// Wakes the job's writer, waiting for more of it.
void WakeWriter(Jobs& w, Job& job) REQUIRES(w.mutex) {
    job.bytesWoken = job.bytesHanded;
    if (job.writerWaiting) w.more[SlotIndex(w, job.number)].NotifyOne();
    else if (job.state == JobState::Queued && w.writersIdle > 0) w.workReady.NotifyOne();
}

// Gives the writers every job the program holds that is complete, large
// enough, or waited for.  An idle writer is woken when none is at work, or
// when more waits than those at work take soon (a batch of jobs, or
// kBacklogBeforeWake of bytes): a trickle of pieces goes to one writer
// after the other, each the next to be named, made under its name at once;
// a stream of them to as many writers as it keeps busy.
void GiveHeldJobs(Jobs& w) REQUIRES(w.mutex) {
    bool given = false;
    for (Job& job : w.jobs) {
        if (job.state != JobState::Cutting) continue;
        if (!job.closed && !job.hurried && job.bytesHanded < kBytesBeforeWake) continue;  // still growing
        job.state = JobState::Queued;
        w.waitingBytes += job.bytesHanded;
        ++w.waitingJobs;
        given = true;
    }
    w.batchJobs = 0;
    w.batchBytes = 0;
    const int working = w.writerCount - w.writersIdle;
    if (given && w.writersIdle > 0 &&
        (working == 0 || w.waitingBytes >= kBacklogBeforeWake || w.waitingJobs >= kJobsPerBatch))
        w.workReady.NotifyOne();
}

// The program waits for the job: its writer writes what it can now.
void Hurry(Jobs& w, Job& job) REQUIRES(w.mutex) {
    job.hurried = true;
    if (job.state == JobState::Cutting) GiveHeldJobs(w);
    WakeWriter(w, job);
}

// What the program waits for.
struct Awaited {
    enum class What : std::uint8_t { SlotFree, RingRoom, EarlierJobs, OpenJobOut, BlockBack } what;
    const Job* job = nullptr;  // SlotFree: the slot; RingRoom, OpenJobOut: the job; EarlierJobs: the one not waited for
    std::uint32_t putEnd = 0;  // RingRoom
    BlockPool* pool = nullptr;  // BlockBack
    Block** block = nullptr;    // BlockBack: the block had
    bool view = false;          // BlockBack: a window's, for the input's bytes from viewAt on
    std::uint64_t viewAt = 0;
};

bool Done(Jobs& w, const Awaited& awaited) REQUIRES(w.mutex) {
    switch (awaited.what) {
        case Awaited::What::SlotFree: return awaited.job->state == JobState::Free && w.nextToName >= w.wakeProgramAt;
        case Awaited::What::RingRoom:
            return awaited.putEnd - awaited.job->taken < kSpansPerJob || awaited.job->state == JobState::Written;
        case Awaited::What::EarlierJobs:
            for (const Job& job : w.jobs)
                if (&job != awaited.job && job.state != JobState::Free) return false;
            return true;
        case Awaited::What::OpenJobOut: {
            const Job& job = *awaited.job;
            bool last = false;
            return job.state == JobState::Writing && !job.writing && NextBlockEnd(job, last) == 0;
        }
        case Awaited::What::BlockBack:
            if (*awaited.block == nullptr)
                *awaited.block = awaited.view ? TakeView(*awaited.pool, awaited.viewAt) : TakeBlock(*awaited.pool);
            if (*awaited.block != nullptr) return true;
            // Blocks come back from complete jobs the writers have or will
            // have, and from the full blocks of the growing piece, which its
            // writer, hurried, writes now or takes next; the rest of it comes
            // back only as more of it comes, which is the program's to cut.
            for (const Job& job : w.jobs) {
                if (job.state != JobState::Queued && job.state != JobState::Writing) continue;
                bool last = false;
                if (job.closed || job.writing || NextBlockEnd(job, last) != 0) return false;
            }
            return true;
    }
    return true;
}

// Waits, the lock held, until what is awaited is there or a writer gives a
// job back.  Only a step of what it waits for wakes the program (the
// writing of the job for RingRoom and OpenJobOut, the naming otherwise).
// What the program holds goes to the writers first, and they are woken:
// while it sleeps, nothing it holds may keep them waiting.
void ProgramWaits(Jobs& w, const Awaited& awaited) REQUIRES(w.mutex) {
    if (Done(w, awaited) || w.stop) return;
    GiveHeldJobs(w);
    WakeWritersForBlocks(w);
    // Rather than sleep while complete pieces wait for writers that are all
    // at work, the program writes them itself: their bytes are in its own
    // caches.  One at a time, looking again after each: whatever it waits
    // for lets it cut on, and the writers wait for what it cuts.
    Job* taken = nullptr;
    while (!Done(w, awaited) && !w.stop && w.writersIdle == 0 && TakeCompleteJobs(w, &taken, 1) > 0)
        WriteCompleteJobs(w, &taken, 1);
    if (Done(w, awaited) || w.stop) return;
    const auto start = std::chrono::steady_clock::now();
    w.programWaiting = true;
    w.waitedJob =
        awaited.what == Awaited::What::RingRoom || awaited.what == Awaited::What::OpenJobOut ? awaited.job : nullptr;
    // It sleeps until woken: whoever makes what it waits for true wakes it
    // (the table of the waits in jobs.h).
    while (!Done(w, awaited) && !w.stop) w.progress.Wait(w.mutex);
    w.programWaiting = false;
    w.waitedJob = nullptr;
    w.waitedNanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// The number of bytes of a piece's output up to which lines are complete:
// how many lines end in `bytes` (a line's CR LF wholly in them).
int LinesEndingIn(const std::uint8_t* bytes, std::size_t size, bool& carriageReturnLast) {
    int lines = 0;
    for (std::size_t k = 0; k < size; ++k) {
        if (carriageReturnLast && bytes[k] == '\n') ++lines;
        carriageReturnLast = bytes[k] == '\r';
    }
    return lines;
}

// Copies the first bytesWritten bytes of the job's unnamed file into the
// piece's file `to`, in blocks as writing synchronously writes them; a
// failing block fails as it would have there.
void CopyIntoPiece(Jobs& w, Job& job, int to, bool truncationPending) {
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[w.blockBytes]);
    if (!block) {
        job.failure = FailureAt(PieceFailure::Step::Writing, job.number, 0, 7, job.copyAt);
        return;
    }
    if (truncationPending) {
        if (const int error = CutToEmpty(to)) {
            job.failure = FailureAt(PieceFailure::Step::Writing, job.number, 0,
                                    FileErrorNumber(FileAction::Write, error), job.copyAt);
            return;
        }
    }
    int lines = 0;
    bool carriageReturnLast = false;
    for (std::uint64_t at = 0; at < job.bytesWritten;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(w.blockBytes, job.bytesWritten - at));
        const long got = ReadAt(job.handle, block.get(), wanted, at);
        int error = got == static_cast<long>(wanted) ? 0 : (got < 0 ? errno : EIO);
        if (error == 0) error = WriteEverything(to, block.get(), wanted);
        const bool last = at + wanted == job.bytesWritten && job.closed && job.taken == job.handed;
        if (error != 0) {
            if (last) {
                job.failure = FailureAt(job.leftOpen ? PieceFailure::Step::AtEnd : PieceFailure::Step::Closing,
                                        job.number, job.lines, FileErrorNumber(FileAction::Write, error), job.closeAt);
            } else {
                bool ignored = carriageReturnLast;
                const int before = lines + LinesEndingIn(block.get(), wanted, ignored);
                job.failure = FailureAt(PieceFailure::Step::Writing, job.number, before,
                                        FileErrorNumber(FileAction::Write, error), job.copyAt);
            }
            return;
        }
        lines += LinesEndingIn(block.get(), wanted, carriageReturnLast);
        at += wanted;
    }
}

// A job the writers left, made ready for the program to go on with
// synchronously: its file open under its name, holding what was written.
void ResumeJobFile(Jobs& w, Job& job) {
    if (job.handle < 0) {
        OpenJobFile(w, job);
        return;
    }
    if (!job.unnamed) {
        // A write that failed may have left part of its block.
        if (!job.truncationPending) CutToSize(job.handle, job.bytesWritten);
        return;
    }
    int error = 0;
    try {
        error = NamePieceFile(w.directory, job.handle, job.number);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error == 0) {
        job.unnamed = false;
        CutToSize(job.handle, job.bytesWritten);
        return;
    }
    // Its name is taken, or it cannot be given: the piece is opened as
    // writing synchronously opens it, and what was written goes there.
    const int unnamed = job.handle;
    job.handle = -1;
    if (OpenJobFile(w, job); job.handle >= 0) {
        const bool truncationPending = job.truncationPending;
        job.truncationPending = false;
        const int to = job.handle;
        job.handle = unnamed;
        CopyIntoPiece(w, job, to, truncationPending);
        job.handle = to;
    }
    CloseHandle(unnamed);
    job.unnamed = false;
}

void DropJob(Job& job, std::uint32_t handed) {
    if (job.handle >= 0) CloseHandle(job.handle);
    job.handle = -1;
    job.handed = std::max(job.handed, handed);
    TakeSpans(job, job.handed);
    job.state = JobState::Free;
}

// At a takeover for want of room (the writers joined): the jobs after the
// first one from `next` that is not written whole are dropped, the files
// they made gone, and noted to be cut again.  The room they took is given
// back to the file system before anything is written synchronously.
void DropAfterFirstUnwritten(Jobs& w, int next) {
    int first = next;
    for (;; ++first) {
        const Job* job = nullptr;
        {
            MutexLock lock(w.mutex);
            job = JobOfPiece(w, first);
        }
        if (job == nullptr) return;  // every job is written whole
        if (job->state != JobState::Written) break;
    }
    bool removed = false;
    for (int number = first + 1;; ++number) {
        Job* job = nullptr;
        {
            MutexLock lock(w.mutex);
            job = JobOfPiece(w, number);
        }
        if (job == nullptr) break;
        DroppedPiece& dropped = w.dropped[static_cast<std::size_t>(w.droppedCount++)];
        dropped = DroppedPiece{job->number, job->inputStart, job->linesBefore, job->closed, job->leftOpen,
                               job->lines,  job->openAt,     job->copyAt,      job->closeAt};
        // A file a writer made under the piece's name goes with it: the
        // directory holds what writing synchronously leaves.
        // Its bytes are let go of at once: a file's room may come back only
        // when the system gets round to a file no longer open.
        if (job->handle >= 0) CutToEmpty(job->handle);
        if (job->handle >= 0 && job->madeByWriter) RemovePieceFile(w.directory, job->handle, job->number);
        removed = removed || job->handle >= 0;
        DropJob(*job, job->handed);
    }
    if (removed) GiveRoomBack(w.directory.handle);
}

}  // namespace

PieceFailure FailureAt(PieceFailure::Step step, int piece, int lines, int error, const CallSite& at) {
    PieceFailure failure;
    failure.step = step;
    failure.piece = piece;
    failure.lines = lines;
    failure.error = error;
    failure.at = at;
    return failure;
}

Span& SpanAt(Job& job, std::uint32_t index) { return job.spans[index % kSpansPerJob]; }
const Span& SpanAt(const Job& job, std::uint32_t index) { return job.spans[index % kSpansPerJob]; }

PieceFailure OpenJobFile(Jobs& w, Job& job) {
    const PieceFile file = OpenPieceFile(w.directory, job.number);
    if (file.handle < 0) {
        const int error = file.isInput ? 55 : FileErrorNumber(FileAction::OpenOutput, file.systemError);
        job.failure = FailureAt(PieceFailure::Step::Opening, job.number, 0, error, job.openAt);
        return job.failure;
    }
    job.handle = file.handle;
    job.truncationPending = file.truncationPending;
    job.unnamed = false;
    return {};
}

void CloseJobFile(Jobs& w, Job& job) {
    (void)w;
    WriteReadySynchronously(job);
    if (job.handle < 0) return;
    const int error = CloseHandle(job.handle);
    job.handle = -1;
    if (error != 0 && !job.failure) FailJob(job, true, job.handed, error);
}

Job& StartJob(Jobs& w, int number, const CallSite& at) {
    Job* job = &w.jobs[w.async ? SlotIndex(w, number) : 0];
    if (w.async && job->state != JobState::Free) {
        MutexLock lock(w.mutex);
        GiveHeldJobs(w);
        w.wakeProgramAt = number - w.slots + std::min(kSlotsBeforeWake, w.slots / 4 + 1);
        ProgramWaits(w, Awaited{Awaited::What::SlotFree, job});
        w.wakeProgramAt = 0;
    }
    if (job->state != JobState::Free) return *job;  // a writer gave back: the caller takes over first
    job->number = number;
    job->openAt = job->copyAt = job->closeAt = at;
    job->handed = 0;
    job->taken = 0;
    job->closed = job->leftOpen = job->hurried = job->writerWaiting = job->writing = false;
    job->lines = 0;
    job->bytesHanded = job->bytesWoken = 0;
    job->handle = -1;
    job->unnamed = job->truncationPending = false;
    job->bytesWritten = 0;
    job->linesWritten = 0;
    job->closeError = 0;
    job->madeByWriter = false;
    job->writerError = 0;
    job->failure = PieceFailure{};
    if (w.async) {
        MutexLock lock(w.mutex);
        job->state = JobState::Cutting;
    } else {
        job->state = JobState::Cutting;
    }
    return *job;
}

void HandOver(Jobs& w, Job& job, std::uint32_t putEnd, std::uint64_t bytes, const CallSite& copyAt) {
    // A job no writer has yet (Cutting) is the program's alone: no lock.
    if (!w.async || job.state == JobState::Cutting) {
        job.copyAt = copyAt;
        job.handed = putEnd;
        job.bytesHanded = bytes;
        if (!w.async) {
            WriteReadySynchronously(job);
        } else if (bytes >= kBytesBeforeWake) {
            MutexLock lock(w.mutex);
            GiveHeldJobs(w);  // given once there is enough of it
        }
        return;
    }
    MutexLock lock(w.mutex);
    job.copyAt = copyAt;
    job.handed = putEnd;
    job.bytesHanded = bytes;
    if (job.bytesHanded - job.bytesWoken >= kBytesBeforeWake) WakeWriter(w, job);
}

void MakeRoom(Jobs& w, Job& job, std::uint32_t putEnd, std::uint64_t bytes, const CallSite& copyAt) {
    if (!w.async) {
        if (putEnd - job.taken < kSpansPerJob) return;
        HandOver(w, job, putEnd, bytes, copyAt);
        return;
    }
    {
        MutexLock lock(w.mutex);
        if (putEnd - job.taken < kSpansPerJob) return;
    }
    HandOver(w, job, putEnd, bytes, copyAt);
    bool full = false;
    {
        MutexLock lock(w.mutex);
        Hurry(w, job);
        ProgramWaits(w, Awaited{Awaited::What::RingRoom, &job, putEnd});
        full = putEnd - job.taken >= kSpansPerJob;
    }
    if (!full) return;
    // A writer gave a job back while the program waited: it takes over here,
    // so that the ring has room; the door hears of the failure, if any.
    const PieceFailure failure = TakeOverFromWriters(w, &job);
    if (failure && !w.takeOverFailure) w.takeOverFailure = failure;
    HandOver(w, job, putEnd, bytes, copyAt);
}

PieceFailure CloseJob(Jobs& w, Job& job, std::uint32_t putEnd, std::uint64_t bytes, int lines, const CallSite& at) {
    job.closeAt = at;
    if (w.async && job.state == JobState::Cutting) {
        // Still the program's alone: given once enough complete ones wait.
        job.lines = lines;
        job.handed = putEnd;
        job.bytesHanded = bytes;
        job.closed = true;
        w.batchBytes += bytes;
        if (++w.batchJobs >= w.slots / 4 || w.batchBytes >= kBytesBeforeWake) {
            MutexLock lock(w.mutex);
            GiveHeldJobs(w);
        }
        return {};
    }
    if (w.async) {
        MutexLock lock(w.mutex);
        job.lines = lines;
        job.handed = putEnd;
        job.bytesHanded = bytes;
        job.closed = true;
        WakeWriter(w, job);
        return {};
    }
    job.lines = lines;
    job.handed = putEnd;
    job.bytesHanded = bytes;
    job.closed = true;
    CloseJobFile(w, job);
    job.state = JobState::Free;
    return job.failure;
}

namespace {

// A window's block beyond its chunks, where nothing can come back: the
// piece being cut holds blocks of every chunk (a plain line here and there
// between long runs of dropped bytes).  The window's count of blocks
// still bounds it.
Block* TakeFor(Jobs& w, BlockPool& pool, bool view, std::uint64_t viewAt) {
    if (Block* block = view ? TakeView(pool, viewAt) : TakeBlock(pool)) return block;
    if (!w.async) return view ? TakeBlock(pool) : nullptr;
    MutexLock lock(w.mutex);
    GiveHeldJobs(w);
    // The piece being cut goes to the writers too once it has a full block:
    // under 1 MiB it is the program's, and its blocks stay until written.
    bool last = false;
    for (Job& job : w.jobs)
        if (job.state == JobState::Writing || job.state == JobState::Queued ||
            (job.state == JobState::Cutting && NextBlockEnd(job, last) != 0))
            Hurry(w, job);
    WakeWritersForBlocks(w);
    w.waitingForBlock = true;
    Block* block = nullptr;
    ProgramWaits(w, Awaited{Awaited::What::BlockBack, nullptr, 0, &pool, &block, view, viewAt});
    w.waitingForBlock = false;
    if (block == nullptr && view) block = TakeBlock(pool);
    return block;
}

}  // namespace

Block* TakeBlockFor(Jobs& w, BlockPool& pool) { return TakeFor(w, pool, false, 0); }

Block* TakeViewFor(Jobs& w, BlockPool& window, std::uint64_t offset) { return TakeFor(w, window, true, offset); }

int StartWriters(Jobs& w, int count) {
    {
        MutexLock lock(w.mutex);
        w.stop = false;
    }
    w.writerCount = 0;
    for (int k = 0; k < count && k < kMostWriters; ++k) {
        if (!StartHelperThread(w.writers[static_cast<std::size_t>(k)], WriterThread, &w)) break;
        ++w.writerCount;
    }
    return w.writerCount;
}

void StopWriters(Jobs& w) {
    {
        MutexLock lock(w.mutex);
        w.stop = true;
        w.workReady.NotifyAll();
        for (CondVar& more : w.more) more.NotifyAll();
    }
    for (HelperThread& writer : w.writers) JoinHelperThread(writer);
    w.writerCount = 0;
}

PieceFailure TakeOverFromWriters(Jobs& w, Job* current) {
    StopWriters(w);
    w.async = false;
    w.givenBack.store(false, std::memory_order_relaxed);
    int next = 0;
    bool roomShort = false;
    {
        MutexLock lock(w.mutex);
        next = w.nextToName;
        roomShort = w.roomShort;
        w.roomShort = false;
    }
    if (roomShort) DropAfterFirstUnwritten(w, next);
    // Every job is the program's now, and the directory too.
    PieceFailure failure;
    for (;; ++next) {
        Job* job = nullptr;
        {
            MutexLock lock(w.mutex);
            job = JobOfPiece(w, next);
        }
        if (job == nullptr) break;
        if (failure) {
            DropJob(*job, job->handed);
            continue;
        }
        if (job->state == JobState::Written && !job->unnamed && job->handle < 0) {
            job->state = JobState::Free;  // made under its name, written and closed: done
            continue;
        }
        if (job->closeError != 0) {
            // Its close failed: the bytes went out, and no close can be made again.
            job->failure = FailureAt(PieceFailure::Step::Closing, job->number, job->lines,
                                     FileErrorNumber(FileAction::Write, job->closeError), job->closeAt);
        } else {
            ResumeJobFile(w, *job);
        }
        if (job == current) {
            // The piece being cut goes on synchronously.
            job->state = JobState::Cutting;
            if (job->failure) {
                failure = job->failure;
                DropJob(*job, job->handed);
                job->state = JobState::Cutting;
            } else {
                WriteReadySynchronously(*job);
                failure = job->failure;
            }
            continue;
        }
        if (!job->failure) CloseJobFile(w, *job);
        if (job->failure) failure = job->failure;
        DropJob(*job, job->handed);
    }
    MutexLock lock(w.mutex);
    w.stop = false;
    return failure;
}

PieceFailure WaitForEarlierJobs(Jobs& w, Job* current) {
    if (!w.async) return {};
    bool gaveBack = false;
    {
        MutexLock lock(w.mutex);
        GiveHeldJobs(w);
        ProgramWaits(w, Awaited{Awaited::What::EarlierJobs, current});
        gaveBack = w.givenBack.load(std::memory_order_relaxed);
    }
    return gaveBack ? TakeOverFromWriters(w, current) : PieceFailure{};
}

PieceFailure WaitForOpenJob(Jobs& w, Job& job) {
    if (!w.async) return job.failure;
    bool gaveBack = false;
    {
        MutexLock lock(w.mutex);
        Hurry(w, job);
        ProgramWaits(w, Awaited{Awaited::What::OpenJobOut, &job});
        gaveBack = w.givenBack.load(std::memory_order_relaxed);
    }
    return gaveBack ? TakeOverFromWriters(w, &job) : PieceFailure{};
}

void DropEveryJob(Jobs& w, Job* current, std::uint32_t currentPutEnd) {
    StopWriters(w);
    for (Job& job : w.jobs) {
        if (job.state == JobState::Free) continue;
        DropJob(job, &job == current ? currentPutEnd : job.handed);
    }
}

}  // namespace linechop
