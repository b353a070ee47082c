// The pieces of a split: the program's thread cuts, the writers write.
//
// The program's thread takes the input block by block.  A run of lines
// that come out as they went in becomes a span of the block it lies in;
// the lines the rules change are written anew into a staging block and
// become spans of that.  A piece's spans never cross the end of one of its
// blocks (the file layer's block size), and the span that ends a block
// carries the lines of the piece before the line that goes on into the next
// one: if that block fails, the run ends there, with that count shown.
// Bytes of a line not yet complete are held back until it is: a failure
// that comes first leaves no part of it in the piece.
//
// A piece is a job.  Synchronously, the program writes each block of the
// job itself as soon as the next byte of the piece is known.  Asynchronously
// a writer thread takes the job, writes its blocks as the spans come, and
// then the job waits for its turn: jobs are named (and closed) strictly in
// order, by whichever thread finds the next one written, so that no piece
// has its name before all the pieces before it are complete.  The first job
// that failed is named with what it holds, and no job after it ever is.
//
// Locks: one mutex for the jobs and the threads' sleep;
// the listing of the pieces' directory has one of its own.  No lock is held
// across a system call that moves data.
#include "runtime/io/piece_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/directory_listing.h"
#include "host/dos_names.h"
#include "host/file_calls.h"
#include "host/file_errors.h"
#include "runtime/console.h"
#include "runtime/io/blocks.h"
#include "runtime/io/helper_threads.h"
#include "runtime/line_rules.h"
#include "runtime/plain_lines.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"

namespace linechop {
namespace {

constexpr int kPieceFile = 2;  // the file number a piece is opened under by its name
constexpr int kMostWriters = 6;
constexpr int kWritersForSmallPieces = 4;
constexpr std::uint64_t kLeastPieceForAllWriters = 64u << 10;
constexpr int kJobSlots = 64;
constexpr std::uint32_t kSegmentsPerJob = 128;
// Complete jobs a writer takes, or names, at a time.
constexpr int kJobsATake = 16;
// Spans of input blocks in one block of a piece, at most: the rest of that
// block goes through staging, so that a block is always one gathered write.
constexpr int kMostSpansInBlock = 16;
constexpr std::size_t kSynchronousBlocks = 8;
constexpr std::size_t kAsynchronousBlocks = 40;
// Staging blocks hold the lines the rules wrote anew, any number of the
// pieces' blocks in one (the smallest are a byte), and always a whole line:
// blocks of that size or more are the input's blocks themselves, smaller
// ones have a pool of their own.
constexpr std::size_t kLeastStagingBytes = 256 * 1024;
constexpr std::size_t kSynchronousStaging = 6;
constexpr std::size_t kAsynchronousStaging = 16;
// Bytes of a piece handed over before its writer, waiting for more, is woken;
// and bytes given to the writers and not taken before another is woken.
constexpr std::uint64_t kBytesAWake = 1u << 20;
constexpr std::uint64_t kBacklogAWake = 2u << 20;
// How often the program looks at whether the writers still have processors
// of their own, and the least time its thread must have wanted to run in
// that while for the look to tell.
constexpr std::chrono::milliseconds kProcessorLookEvery{8};
constexpr std::uint64_t kLeastNanosecondsToTell = 4'000'000;
// A read of a FIFO or a terminal waits this long before the split loop is
// given a moment to show the screen.
constexpr int kInputWaitMilliseconds = 30;

struct Segment {
    Block* block = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool endsBlock = false;  // the piece's block fills here
    int linesBefore = 0;     // then: lines of the piece before the one that writes into the next block
};

// Free; Held by the program, being cut or complete, not yet given to the
// writers; Queued for them; Writing; Written, waiting for its name; Done.
enum class JobState : std::uint8_t { Free, Held, Queued, Writing, Written, Done };

struct Job {
    int number = 0;
    bool anonymous = false;  // written as an unnamed file, named in its turn
    std::string path;        // anonymous: the name it is to have; named: its file
    int handle = -1;
    bool truncationPending = false;
    CallSite openAt, copyAt, closeAt;
    std::array<Segment, kSegmentsPerJob> segments;
    std::uint32_t handed = 0;  // segments handed over (counting on; the ring is modulo its size)
    std::uint32_t taken = 0;   // segments written and let go
    bool closed = false;       // every segment is handed
    bool leftOpen = false;     // closed by the end of the run
    int lines = 0;             // of the piece, once closed
    bool writing = false;      // its writer is in a write
    bool written = false;      // everything handed is on the disk (or failed)
    PieceFailure failure;
    std::atomic<JobState> state{JobState::Free};
    // Its writer sleeps on this while it waits for more of the piece.
    std::condition_variable more;
    bool writerWaiting = false;
    std::uint64_t bytesHanded = 0;  // of the piece, handed over so far
    std::uint64_t bytesWoken = 0;   // handed when its writer was last woken
    bool hurried = false;           // the program waits for it: written what can be, now
};

Segment& SegmentAt(Job& job, std::uint32_t index) { return job.segments[index % kSegmentsPerJob]; }

}  // namespace

struct PieceWriter {
    PieceWriter(Machine& machine, std::size_t bytes, bool threads)
        : m(machine),
          blockBytes(bytes),
          pool(bytes, threads ? kAsynchronousBlocks : kSynchronousBlocks),
          stagingPool(kLeastStagingBytes, bytes >= kLeastStagingBytes ? 0
                                          : threads                   ? kAsynchronousStaging
                                                                      : kSynchronousStaging) {}

    Machine& m;
    const std::size_t blockBytes;  // of the input's reads and of the pieces' blocks
    BlockPool pool;                // the input's blocks
    BlockPool stagingPool;         // staging blocks when the input's are too small for them
    BlockPool& stagingBlocks() { return blockBytes >= kLeastStagingBytes ? pool : stagingPool; }
    bool finished = false;

    // ---- the input, as the program's thread takes it ----
    int inputHandle = -1;  // the writer's own descriptor of the input
    FileKind inputKind = FileKind::Other;
    FileIdentity inputIdentity;
    Block* in = nullptr;
    std::size_t inSize = 0, inPos = 0;
    bool inputRead = false;           // the physical end was read
    bool linesFromThisBlock = false;  // the caller is shown the count before the next block is read
    LineState line;

    // ---- the piece being cut ----
    Job* current = nullptr;
    std::uint32_t putEnd = 0;      // segments put in the open job's ring; past `handed`, not yet handed
    std::uint64_t pieceBytes = 0;  // written form of the piece so far, the open line's included
    int pieceLines = 0;            // complete lines of the piece
    int spansInBlock = 0;          // input spans in the piece's current block
    std::vector<Segment> held;     // the open line's bytes, held back until it is complete
    std::uint64_t heldBytes = 0;
    Block* staging = nullptr;
    std::size_t stagingUsed = 0;

    // ---- where the pieces go ----
    bool directoryKnown = false;
    std::string directory;      // host path of the pieces' directory
    Text namePrefix;            // the program's names of the pieces up to their last component
    bool unnamedFiles = false;  // the directory can hold files that have no name yet
    // The directory as the one naming pieces (the program synchronously, the
    // naming in order asynchronously: one thread at a time) sees it, and as
    // it was read when the pieces began, for the program's first guess
    // whether a piece's name is free (the naming looks again).
    DirectoryListing listing;
    DirectoryListing firstListing;

    // ---- the threads ----
    // Whether they may pay (a regular input large enough, processors to
    // spare, the screen on a terminal): they start at the second piece if
    // the first was large enough too.
    bool threadsMayPay = false;
    bool threadsTried = false;
    int writersWanted = 0;
    int writersChosen = 0;  // by the options; 0: as the machine and the pieces allow
    std::uint64_t leastPiece = 0;
    std::uint64_t firstPieceBytes = 0;
    bool async = false;  // the pieces are written by the writers
    std::mutex mutex;
    std::condition_variable workReady;  // writers without a job: one to take
    std::condition_variable progress;   // the program: a job written, or named
    std::array<Job, kJobSlots> jobs;
    int nextToName = 1;        // the piece whose turn it is to be named
    int nextToTake = 1;        // the piece a writer takes next
    int wakeProgramAt = 0;     // the program waits until this piece is named (0: for anything)
    bool naming = false;       // a thread is naming jobs
    bool chainBroken = false;  // a job failed: none after it is named
    bool programWaiting = false;
    // The job whose writing the program waits for; none: it waits for the naming.
    const Job* waitedJob = nullptr;
    int writersIdle = 0;
    bool stopping = false;
    // Whether the processors are still the writers' to run on (default
    // writers only): the thread numbers of the program's thread and of the
    // writers (0 until a writer has begun), and their times, all added, at
    // the last look.
    bool watchProcessors = false;
    int programThread = 0;
    std::array<std::atomic<int>, kMostWriters> writerThreads{};
    std::atomic<int> writersBegun{0};
    std::chrono::steady_clock::time_point processorsLookedAt;
    std::uint64_t ranBefore = 0, waitedBefore = 0;
    int synchronousFrom = 0;  // the options' synchronousFromPiece
    std::vector<std::thread> writers;
    // Room on the pieces' file system, looked at now and then: near a full
    // disk the pieces go out synchronously, so that none takes room an
    // earlier one would have had.
    std::uint64_t givenSinceRoomLook = 0;
    std::uint64_t givenAllowed = 0;
    // The first failure of a job named (or not) in order; and a look at
    // whether there is one, for the program without the lock.
    PieceFailure jobFailure;
    std::atomic<bool> jobFailed{false};
    // Jobs complete and held by the program, not yet given to the writers,
    // and their bytes: given once there are enough to be worth a wake-up.
    int batchJobs = 0;
    std::uint64_t batchBytes = 0;
    std::uint64_t waitingBytes = 0;  // of the jobs given and not yet taken by a writer
    // The piece closed last, and its lines: where the run stands between pieces.
    int lastClosed = 0;
    int lastClosedLines = 0;
    CallSite copyAt;  // the split loop's call that copies lines
};

namespace {

// ---- failures ----

int StepRank(PieceFailure::Step step) {
    switch (step) {
        case PieceFailure::Step::Opening: return 0;
        case PieceFailure::Step::Reading:
        case PieceFailure::Step::Writing: return 1;
        case PieceFailure::Step::Closing: return 2;
        case PieceFailure::Step::ReadingNext: return 3;
        case PieceFailure::Step::AtEnd: return 4;
        case PieceFailure::Step::None: break;
    }
    return 5;
}

PieceFailure Failure(PieceFailure::Step step, int piece, int lines, int error, const CallSite& at) {
    PieceFailure failure;
    failure.step = step;
    failure.piece = piece;
    failure.lines = lines;
    failure.error = error;
    failure.at = at;
    return failure;
}

// ---- writing a job's blocks (by a writer, or by the program) ----

// Where the job's next block ends among the segments handed: the index past
// its last segment, or 0 when that cannot be told yet; `last` says whether
// it is the piece's last block, which goes out at the close.
std::uint32_t NextBlockEnd(Job& job, bool& last) {
    for (std::uint32_t k = job.taken; k != job.handed; ++k) {
        if (!SegmentAt(job, k).endsBlock) continue;
        // Full: it goes out once the next byte of the piece is there, or at the close.
        last = k + 1 == job.handed;
        return !last || job.closed ? k + 1 : 0;
    }
    last = true;
    return job.closed && job.handed != job.taken ? job.handed : 0;
}

// The job's failure at the block that ends at segment `end`.
void FailJob(Job& job, bool last, std::uint32_t end, int error) {
    const int number = FileErrorNumber(FileAction::Write, error);
    if (!last) {
        job.failure =
            Failure(PieceFailure::Step::Writing, job.number, SegmentAt(job, end - 1).linesBefore, number, job.copyAt);
    } else {
        job.failure = Failure(job.leftOpen ? PieceFailure::Step::AtEnd : PieceFailure::Step::Closing, job.number,
                              job.lines, number, job.closeAt);
    }
}

// Writes one block, the segments [taken, end): 0 or the errno.  A block of
// more segments than one call gathers is put together first: it goes out
// in one write all the same.
int WriteJobBlock(Job& job, std::uint32_t end) {
    if (job.truncationPending) {
        if (int error = CutToEmpty(job.handle)) return error;
        job.truncationPending = false;
    }
    BytesAt parts[kMostGathered];
    int count = 0;
    std::size_t bytes = 0;
    for (std::uint32_t k = job.taken; k != end; ++k) {
        const Segment& segment = SegmentAt(job, k);
        if (count < kMostGathered) parts[count] = {segment.block->data + segment.offset, segment.length};
        ++count;
        bytes += segment.length;
    }
    if (count <= kMostGathered) return WriteEverythingGathered(job.handle, parts, count);
    std::unique_ptr<std::uint8_t[]> whole(new (std::nothrow) std::uint8_t[bytes]);
    if (!whole) return ENOMEM;
    std::size_t at = 0;
    for (std::uint32_t k = job.taken; k != end; ++k) {
        const Segment& segment = SegmentAt(job, k);
        std::memcpy(whole.get() + at, segment.block->data + segment.offset, segment.length);
        at += segment.length;
    }
    return WriteEverything(job.handle, whole.get(), bytes);
}

// Lets go of the segments [taken, end).
void TakeSegments(Job& job, std::uint32_t end) {
    for (; job.taken != end; ++job.taken) ReleaseBlock(SegmentAt(job, job.taken).block);
}

// Writes every block of the job that can go out now.  With a lock given, it
// is held while looking at the job and let go while writing.  Once the job
// failed it writes nothing more, and lets go of what it is handed.
void WriteReady(Job& job, std::unique_lock<std::mutex>* lock) {
    for (;;) {
        if (job.failure || job.handle < 0) {
            TakeSegments(job, job.handed);
            break;
        }
        bool last = false;
        const std::uint32_t end = NextBlockEnd(job, last);
        if (end == 0) break;
        job.writing = true;
        if (lock != nullptr) lock->unlock();
        const int error = WriteJobBlock(job, end);
        if (lock != nullptr) lock->lock();
        job.writing = false;
        if (error != 0) FailJob(job, last, end, error);
        TakeSegments(job, end);
    }
    if (job.closed && job.taken == job.handed) job.written = true;
}

// The end of a job's file: its descriptor closed.  A failing close hides a
// failed write and is reported as one.
void CloseJob(Job& job) {
    if (job.handle < 0) return;
    const int error = CloseHandle(job.handle);
    job.handle = -1;
    if (error != 0 && !job.failure) FailJob(job, true, job.handed, error);
}

// ---- naming the unnamed pieces in order ----

bool IsInput(const PieceWriter& w, const struct stat& st) {
    return static_cast<std::uint64_t>(st.st_dev) == w.inputIdentity.device &&
           static_cast<std::uint64_t>(st.st_ino) == w.inputIdentity.inode;
}

// A file of the piece's name in some letters came while it was written: the
// piece goes to that file, as opening it by the name would have found it.
// Its content is replaced by the unnamed file's; a link in its place is
// replaced by the piece, and nothing is ever written through it.
void GiveToExistingFile(PieceWriter& w, Job& job, const std::string& existing) {
    auto openingFailure = [&](int error) {
        job.failure = Failure(PieceFailure::Step::Opening, job.number, 0, error, job.openAt);
    };
    struct stat st {};
    if (::lstat(existing.c_str(), &st) != 0) return openingFailure(FileErrorNumber(FileAction::OpenOutput, errno));
    struct stat target {};
    const bool link = S_ISLNK(st.st_mode);
    if (link ? ::stat(existing.c_str(), &target) == 0 && IsInput(w, target) : IsInput(w, st)) return openingFailure(55);
    if (link) {
        if (::unlink(existing.c_str()) != 0) return openingFailure(FileErrorNumber(FileAction::OpenOutput, errno));
        if (int error = NameUnnamedFile(job.handle, existing))
            return openingFailure(FileErrorNumber(FileAction::OpenOutput, error));
        return;
    }
    if (!S_ISREG(st.st_mode)) return openingFailure(75);
    const int to = ::open(existing.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (to < 0) return openingFailure(FileErrorNumber(FileAction::OpenOutput, errno));
    int error = CutToEmpty(to);
    off_t from = 0;
    std::uint8_t buffer[64 * 1024];
    while (error == 0) {
        const ssize_t n = ::pread(job.handle, buffer, sizeof buffer, from);
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        error = WriteEverything(to, buffer, static_cast<std::size_t>(n));
        from += n;
    }
    if (const int closeError = CloseHandle(to); error == 0) error = closeError;
    if (error != 0) FailJob(job, true, job.handed, error);
}

// Gives the job's unnamed file its name.  The directory is looked at as it
// is now: a file that came meanwhile under the name, in any letters, is the
// one the piece goes to.
void NameJob(PieceWriter& w, Job& job) {
    const std::string component = job.path.substr(job.path.rfind('/') + 1);
    for (int look = 0; look < 2; ++look) {
        if (!ListingStillStands(w.listing) && !ReadListing(w.listing, w.directory)) {
            job.failure = Failure(PieceFailure::Step::Opening, job.number, 0, 76, job.openAt);
            return;
        }
        const std::string match = ListedMatch(w.listing, component);
        if (!match.empty()) {
            GiveToExistingFile(w, job, w.directory == "/" ? "/" + match : w.directory + "/" + match);
            w.listing.valid = false;
            return;
        }
        const int error = NameUnnamedFile(job.handle, w.listing.handle, component);
        if (error == 0) {
            NoteOwnEntry(w.listing, component);
            return;
        }
        if (error != EEXIST) {
            job.failure = Failure(PieceFailure::Step::Opening, job.number, 0,
                                  FileErrorNumber(FileAction::OpenOutput, error), job.openAt);
            return;
        }
        w.listing.valid = false;  // made meanwhile by someone else: looked at again
    }
}

// Each piece has the job slot of its number: the pieces are named in order,
// so piece n's slot is free once piece n - kJobSlots is named.
Job& SlotOf(PieceWriter& w, int number) { return w.jobs[static_cast<std::size_t>(number - 1) % kJobSlots]; }

// Makes the job's file under its name, when the listing shows no file of
// that name in any letters: its handle, or -1 when it did not.
int CreateUnderItsName(PieceWriter& w, const Job& job) {
    const std::string component = job.path.substr(job.path.rfind('/') + 1);
    if (!ListingStillStands(w.listing) && !ReadListing(w.listing, w.directory)) return -1;
    if (!ListedMatch(w.listing, component).empty()) return -1;
    const OpenedFile file = CreateForWriting(w.listing.handle, component);
    if (file.handle < 0) return -1;  // made meanwhile, or refused: the naming in order decides
    NoteOwnEntry(w.listing, component);
    return file.handle;
}

Job* JobOfPiece(PieceWriter& w, int number) {
    Job& job = SlotOf(w, number);
    const JobState state = job.state;
    return state != JobState::Free && state != JobState::Done && job.number == number ? &job : nullptr;
}

// Names and closes the written jobs whose turn it is, a few at a time.
// The lock is held, and let go around their system calls.
void NameJobsInOrder(PieceWriter& w, std::unique_lock<std::mutex>& lock) {
    if (w.naming) return;
    w.naming = true;
    std::array<Job*, kJobsATake> turn{};
    for (;;) {
        int count = 0;
        for (Job* job; count < kJobsATake && (job = JobOfPiece(w, w.nextToName + count)) != nullptr &&
                       job->state == JobState::Written;)
            turn[count++] = job;
        if (count == 0) break;
        bool discard = w.chainBroken;
        lock.unlock();
        for (int i = 0; i < count; ++i) {
            Job& job = *turn[i];
            if (discard) {
                if (job.handle >= 0) CloseHandle(job.handle);
                job.handle = -1;
                continue;
            }
            // A failed piece is named too, with what it took, as it stands
            // when the run ends at that block; none after it is.
            if (job.anonymous && job.handle >= 0 && job.failure.step != PieceFailure::Step::Opening) NameJob(w, job);
            CloseJob(job);
            if (job.failure) discard = true;
        }
        lock.lock();
        for (int i = 0; i < count; ++i) {
            Job& job = *turn[i];
            if (!w.chainBroken && job.failure) {
                w.chainBroken = true;
                w.jobFailure = job.failure;
                w.jobFailed.store(true, std::memory_order_relaxed);
            }
            job.state = JobState::Done;
            ++w.nextToName;
        }
        if (w.programWaiting && w.waitedJob == nullptr && w.nextToName >= w.wakeProgramAt) w.progress.notify_one();
    }
    w.naming = false;
}

// ---- the threads ----

// Whether a job is worth a writer's taking it: complete, or enough of it
// there, or waited for.  A piece that is not is left to grow, so that a
// writer is woken once for it rather than for every block.
bool ReadyForWriter(const Job& job) { return job.closed || job.hurried || job.bytesHanded >= kBytesAWake; }

// The next job for a writer: the jobs are given out in the order of the pieces.
Job* NextQueuedJob(PieceWriter& w) {
    Job* job = JobOfPiece(w, w.nextToTake);
    if (job == nullptr || job->state != JobState::Queued || !ReadyForWriter(*job)) return nullptr;
    ++w.nextToTake;
    w.waitingBytes -= std::min(w.waitingBytes, job->bytesHanded);
    return job;
}

// The file made for a job a writer took.
struct JobFile {
    int handle = -1;
    bool underItsName = false;
    PieceFailure failure;
};

// Takes for writing, in their order, up to `most` complete jobs queued
// next: how many.  The lock is held.
int TakeCompleteJobs(PieceWriter& w, Job** taken, int most) {
    int count = 0;
    for (Job* next; count < most && (next = JobOfPiece(w, w.nextToTake)) != nullptr &&
                    next->state == JobState::Queued && next->closed;) {
        NextQueuedJob(w);
        next->state = JobState::Writing;
        taken[count++] = next;
    }
    return count;
}

// Makes the file of a job a writer took: under its name while `named`
// holds (the naming is this writer's, and every piece before the job is
// complete), unnamed otherwise.  `named` ends at the first job that cannot
// be made under its name: the ones after it wait for their turn.
JobFile MakeJobFile(PieceWriter& w, const Job& job, bool& named) {
    JobFile made;
    if (named) made.handle = CreateUnderItsName(w, job);
    if (made.handle >= 0) {
        made.underItsName = true;
        return made;
    }
    named = false;
    const OpenedFile file = OpenUnnamedFile(w.directory);
    made.handle = file.handle;
    if (file.handle < 0)
        made.failure = Failure(PieceFailure::Step::Opening, job.number, 0,
                               FileErrorNumber(FileAction::OpenOutput, file.systemError), job.openAt);
    return made;
}

// The job's file is the one made.
void GiveFile(Job& job, const JobFile& made) {
    job.handle = made.handle;
    job.anonymous = !made.underItsName;
    if (made.failure) job.failure = made.failure;
}

// Writes complete jobs, taken together, without the lock: the program no
// longer looks at a job once it is closed.  When the first is the one
// whose turn it is to be named, the naming is this writer's meanwhile and
// the jobs are made under their names, each once the one before it is
// complete and closed, as writing synchronously makes them; after a failure the
// rest are not written.  The lock is held on entry and on return.
void WriteCompleteJobs(PieceWriter& w, std::unique_lock<std::mutex>& lock, Job* const* jobs, int count) {
    const bool head = !w.chainBroken && !w.naming && jobs[0]->number == w.nextToName;
    const bool broken = w.chainBroken;
    if (head) w.naming = true;  // the directory's listing is this thread's meanwhile
    lock.unlock();
    bool named = head;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        Job& job = *jobs[i];
        if (!broken && !failed && job.anonymous) GiveFile(job, MakeJobFile(w, job, named));
        WriteReady(job, nullptr);  // without a file, it lets go of the segments
        if (!job.anonymous) {
            CloseJob(job);
            failed = failed || job.failure;
        }
    }
    lock.lock();
    if (head) w.naming = false;
    for (int i = 0; i < count; ++i) jobs[i]->state = JobState::Written;
    NameJobsInOrder(w, lock);
}

// Writes a job that is not complete yet, as its bytes come.  The lock is
// held, and let go around the system calls.
void WriteGrowingJob(PieceWriter& w, std::unique_lock<std::mutex>& lock, Job* job) {
    if (job->anonymous && !w.chainBroken) {
        const bool head = job->number == w.nextToName && !w.naming;
        if (head) w.naming = true;
        lock.unlock();
        bool named = head;
        const JobFile made = MakeJobFile(w, *job, named);  // the program may look at the job meanwhile
        lock.lock();
        if (head) w.naming = false;
        GiveFile(*job, made);
    }
    while (!job->written && !w.stopping) {
        WriteReady(*job, &lock);
        if (job->written) break;
        // All of it that can go is out: the program may be waiting for that.
        if (w.programWaiting && w.waitedJob == job) w.progress.notify_one();
        job->writerWaiting = true;
        job->more.wait(lock);
        job->writerWaiting = false;
    }
    if (!job->written) {
        // The run is ending another way: a piece not complete is never named.
        if (job->handle >= 0) CloseHandle(job->handle);
        job->handle = -1;
        job->state = JobState::Done;
        return;
    }
    job->state = JobState::Written;
    if (w.programWaiting && w.waitedJob == job) w.progress.notify_one();
    NameJobsInOrder(w, lock);
}

void WriterThread(PieceWriter* writer) {
    PieceWriter& w = *writer;
    const int slot = w.writersBegun.fetch_add(1);
    if (slot < kMostWriters) w.writerThreads[static_cast<std::size_t>(slot)].store(OwnThreadNumber());
    std::unique_lock<std::mutex> lock(w.mutex);
    std::array<Job*, kJobsATake> taken{};
    for (;;) {
        Job* job = NextQueuedJob(w);
        if (job == nullptr) {
            if (w.stopping) return;
            ++w.writersIdle;
            w.workReady.wait(lock);
            --w.writersIdle;
            continue;
        }
        job->state = JobState::Writing;
        if (!job->closed) {
            WriteGrowingJob(w, lock, job);
            if (w.stopping && job->state == JobState::Done) return;
            continue;
        }
        taken[0] = job;
        const int count = 1 + TakeCompleteJobs(w, taken.data() + 1, kJobsATake - 1);
        WriteCompleteJobs(w, lock, taken.data(), count);
    }
}

// Every block is in use and someone must wait for one: all the jobs given
// get their writers now, so that blocks come back.  The lock is held.
void WakeWritersForBlocks(PieceWriter& w) {
    if (w.waitingBytes > 0 && w.writersIdle > 0) w.workReady.notify_all();
}

void GiveHeldJobs(PieceWriter& w);
void WakeWritersForBlocks(PieceWriter& w);

// Waits, the lock held, until done() holds: done() looks at the writing of
// `job` when one is given, and at the naming otherwise; only a step of that
// wakes the program.  What the program holds goes to the writers first,
// and they are woken: while it sleeps, nothing it holds may keep them
// waiting.
template <class Done>
void ProgramWaits(PieceWriter& w, std::unique_lock<std::mutex>& lock, const Job* job, Done done) {
    if (done()) return;
    GiveHeldJobs(w);
    WakeWritersForBlocks(w);
    // Rather than sleep while complete pieces wait for writers that are all
    // at work, the program writes them itself: their bytes are in its own
    // caches.
    std::array<Job*, kJobsATake> taken{};
    for (int count; !done() && w.writersIdle == 0 && (count = TakeCompleteJobs(w, taken.data(), kJobsATake)) > 0;)
        WriteCompleteJobs(w, lock, taken.data(), count);
    if (done()) return;
    w.programWaiting = true;
    w.waitedJob = job;
    w.progress.wait(lock, done);
    w.programWaiting = false;
    w.waitedJob = nullptr;
}

// ---- the program's side: handing over ----

// The first failure of a job named in order, as it stands.
PieceFailure JobFailure(PieceWriter& w) {
    std::lock_guard<std::mutex> guard(w.mutex);
    return w.jobFailure;
}

// Wakes the job's writer, waiting for more of it.
void WakeWriter(PieceWriter& w, Job& job) {
    job.bytesWoken = job.bytesHanded;
    if (job.writerWaiting) job.more.notify_one();
    else if (job.state == JobState::Queued && w.writersIdle > 0) w.workReady.notify_one();
}

// Gives the writers every job the program holds that is complete, large
// enough, or waited for.  An idle writer is woken when none is at work, or
// when more waits than those at work take soon: small pieces then go to one
// writer after the other, each the next to be named, made under its name at
// once; large ones to as many writers as they keep busy.  The lock is held.
void GiveHeldJobs(PieceWriter& w) {
    bool given = false;
    for (Job& job : w.jobs) {
        if (job.state != JobState::Held) continue;
        if (!job.closed && !job.hurried && job.bytesHanded < kBytesAWake) continue;  // still growing
        job.state = JobState::Queued;
        w.waitingBytes += job.bytesHanded;
        given = true;
    }
    w.batchJobs = 0;
    w.batchBytes = 0;
    const int working = static_cast<int>(w.writers.size()) - w.writersIdle;
    if (given && w.writersIdle > 0 && (working == 0 || w.waitingBytes >= kBacklogAWake)) w.workReady.notify_one();
}

// The program waits for the job: its writer writes what it can now.  The
// lock is held.
void Hurry(PieceWriter& w, Job& job) {
    job.hurried = true;
    if (job.state == JobState::Held) GiveHeldJobs(w);
    WakeWriter(w, job);
}

// Hands the open job what was put in its ring since the last time: the
// writer is woken once there is enough for it, or, synchronously, the
// program writes it.
void Publish(PieceWriter& w) {
    Job& job = *w.current;
    if (!w.async) {
        job.copyAt = w.copyAt;
        job.handed = w.putEnd;
        WriteReady(job, nullptr);
        return;
    }
    const std::uint64_t bytes = w.pieceBytes - w.heldBytes;
    if (job.state == JobState::Held) {
        // Still the program's alone: no writer looks at it yet.
        job.copyAt = w.copyAt;
        job.handed = w.putEnd;
        job.bytesHanded = bytes;
        if (bytes >= kBytesAWake) {
            std::lock_guard<std::mutex> guard(w.mutex);
            GiveHeldJobs(w);
        }
        return;
    }
    std::lock_guard<std::mutex> guard(w.mutex);
    job.copyAt = w.copyAt;
    job.handed = w.putEnd;
    job.bytesHanded = bytes;
    if (job.bytesHanded - job.bytesWoken >= kBytesAWake) WakeWriter(w, job);
}

// Room in the open job's ring for one more segment: what is there goes to
// the writer, and the program waits for it to take some.
void MakeRoom(PieceWriter& w) {
    Job& job = *w.current;
    if (!w.async && w.putEnd - job.taken < kSegmentsPerJob) return;
    if (w.async) {
        std::lock_guard<std::mutex> guard(w.mutex);
        if (w.putEnd - job.taken < kSegmentsPerJob) return;
    }
    Publish(w);
    if (!w.async) return;  // written by Publish
    std::unique_lock<std::mutex> lock(w.mutex);
    Hurry(w, job);
    ProgramWaits(w, lock, &job, [&] { return w.putEnd - job.taken < kSegmentsPerJob || job.written; });
}

// Puts a segment of complete lines in the open job's ring, joined to the one
// before when it goes on where that one ends and no writer can be looking
// at that one (not yet handed over, or written by the program itself).
void PutSegment(PieceWriter& w, const Segment& segment) {
    Job& job = *w.current;
    if (w.putEnd != (w.async ? job.handed : job.taken)) {
        Segment& before = SegmentAt(job, w.putEnd - 1);
        if (!before.endsBlock && before.block == segment.block && before.offset + before.length == segment.offset) {
            before.length += segment.length;
            before.endsBlock = segment.endsBlock;
            before.linesBefore = segment.linesBefore;
            ReleaseBlock(segment.block);
            return;
        }
    }
    MakeRoom(w);
    SegmentAt(job, w.putEnd++) = segment;
}

// The bytes of the open line are complete: they join the piece.
void CommitHeld(PieceWriter& w) {
    for (const Segment& segment : w.held) PutSegment(w, segment);
    w.held.clear();
    w.heldBytes = 0;
}

// The open line will not be complete: its bytes go.
void DropHeld(PieceWriter& w) {
    for (const Segment& segment : w.held) ReleaseBlock(segment.block);
    w.pieceBytes -= w.heldBytes;
    w.held.clear();
    w.heldBytes = 0;
}

// Adds bytes of block [offset, offset + length) to the piece: `complete`
// of them (from the start) end complete lines, `lines` many, and the rest
// belong to the open line.  The bytes never pass the end of the piece's
// block; where they reach it, that block is full.
bool AddBytes(PieceWriter& w, Block* block, std::size_t offset, std::size_t complete, std::size_t length, int lines) {
    w.pieceLines += lines;
    if (length == 0) return true;
    w.pieceBytes += length;
    const bool full = w.pieceBytes % w.blockBytes == 0;
    auto segment = [&](std::size_t from, std::size_t to) {
        UseBlock(block);
        return Segment{block, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), false, 0};
    };
    if (lines > 0 || complete > 0) {
        CommitHeld(w);
        if (complete > 0) {
            Segment done = segment(offset, offset + complete);
            if (full && complete == length) {
                done.endsBlock = true;
                done.linesBefore = w.pieceLines;
            }
            PutSegment(w, done);
        }
    }
    if (complete < length) {
        Segment open = segment(offset + complete, offset + length);
        if (full) {
            open.endsBlock = true;
            open.linesBefore = w.pieceLines;
        }
        try {
            w.held.push_back(open);
        } catch (const std::bad_alloc&) {
            ReleaseBlock(block);
            return false;
        }
        w.heldBytes += length - complete;
    }
    if (full) w.spansInBlock = 0;
    return true;
}

// ---- the program's side: the input ----

// A block for the program: when all are in use, everything it holds goes to
// the writers, and they are woken, before it waits for one to come back.
Block* TakeBlock(PieceWriter& w, BlockPool& pool) {
    if (Block* block = pool.TryTake()) return block;
    if (w.async) {
        std::lock_guard<std::mutex> guard(w.mutex);
        GiveHeldJobs(w);
        if (w.current != nullptr) Hurry(w, *w.current);
        WakeWritersForBlocks(w);
    }
    return pool.Take();
}

enum class InputStep : std::uint8_t { Block, Waiting, Failed };

// The next block of the input in place of the one used up.  The program
// reads it itself: the bytes it then looks at are in its own caches (a
// thread that read ahead would leave them in another processor's).
// Waiting: a FIFO has nothing yet, or a signal came (the caller looks).
InputStep NextInputBlock(PieceWriter& w, int& error) {
    if (w.inputKind != FileKind::Regular) {
        pollfd ready{w.inputHandle, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kInputWaitMilliseconds);
        if (polled == 0 || (polled < 0 && errno == EINTR)) return InputStep::Waiting;
    }
    Block* block = TakeBlock(w, w.pool);
    if (block == nullptr) {
        error = 7;
        return InputStep::Failed;
    }
    const long size = ReadSome(w.inputHandle, block->data, w.blockBytes);
    if (size < 0) {
        const int readError = errno;
        ReleaseBlock(block);
        if (readError == EINTR) return InputStep::Waiting;  // a terminating signal: the caller ends on it
        error = FileErrorNumber(FileAction::Read, readError);
        return InputStep::Failed;
    }
    if (w.in != nullptr) ReleaseBlock(w.in);
    w.in = block;
    w.inSize = static_cast<std::size_t>(size);
    w.inPos = 0;
    w.linesFromThisBlock = false;
    if (size == 0) w.inputRead = true;
    return InputStep::Block;
}

// Whether the input holds no more to take; makes sure a byte is there to
// look at otherwise (reading a block when the last is used up).
InputStep LookAtInput(PieceWriter& w, bool& ended, int& error) {
    for (;;) {
        if (w.line.inputEnded || (w.inputRead && w.inPos == w.inSize)) {
            ended = true;
            return InputStep::Block;
        }
        if (w.inPos < w.inSize) {
            ended = false;
            if (BetweenLines(w.line) && w.in->data[w.inPos] == kCtrlZ) w.line.inputEnded = true;
            else return InputStep::Block;
            continue;
        }
        const InputStep step = NextInputBlock(w, error);
        if (step != InputStep::Block) return step;
    }
}

// A staging block with room for at least one byte; false without memory.
bool StagingRoom(PieceWriter& w) {
    BlockPool& pool = w.stagingBlocks();
    if (w.staging != nullptr && w.stagingUsed < pool.blockBytes) return true;
    if (w.staging != nullptr) ReleaseBlock(w.staging);
    w.staging = TakeBlock(w, pool);
    w.stagingUsed = 0;
    return w.staging != nullptr;
}

// Takes what the rules make of the input into staging; the lines completed.
LineScan TakeByTheRules(PieceWriter& w, std::size_t room, std::size_t maxLines, bool atEnd) {
    const std::size_t outRoom = std::min(room, w.stagingBlocks().blockBytes - w.stagingUsed);
    std::uint8_t* out = w.staging->data + w.stagingUsed;
    LineScan scan = atEnd ? EndLines(w.line, out, outRoom)
                          : ScanLines(w.line, w.in->data + w.inPos, w.inSize - w.inPos, out, outRoom, maxLines,
                                      w.spansInBlock < kMostSpansInBlock);
    w.inPos += scan.taken;
    const std::size_t from = w.stagingUsed;
    w.stagingUsed += scan.written;
    if (!AddBytes(w, w.staging, from, scan.complete, scan.written, static_cast<int>(scan.lines))) {
        scan.stop = LineStop::TooLong;  // no memory: the caller ends the run
        scan.lines = 0;
    }
    return scan;
}

// ---- the program's side: jobs ----

// Slots the naming frees before the program, waiting for one, goes on: a
// wake-up for every piece named would cost more than the waits.
constexpr int kSlotsAWake = kJobSlots / 4;

bool SlotFree(const Job& job) { return job.state == JobState::Free || job.state == JobState::Done; }

// The job slot of piece number; asynchronously it may wait for it.
Job& StartJob(PieceWriter& w, int number, const CallSite& at) {
    Job* job = w.async ? &SlotOf(w, number) : &w.jobs[0];
    if (!SlotFree(*job)) {
        std::unique_lock<std::mutex> lock(w.mutex);
        GiveHeldJobs(w);
        w.wakeProgramAt = number - kJobSlots + kSlotsAWake;
        ProgramWaits(w, lock, nullptr, [&] { return SlotFree(*job) && w.nextToName >= w.wakeProgramAt; });
        w.wakeProgramAt = 0;
    }
    job->number = number;
    job->anonymous = false;
    job->path.clear();
    job->handle = -1;
    job->truncationPending = false;
    job->openAt = job->copyAt = job->closeAt = at;
    job->handed = job->taken = 0;
    job->closed = job->leftOpen = job->writing = job->written = job->hurried = false;
    job->bytesHanded = job->bytesWoken = 0;
    job->lines = 0;
    job->failure = PieceFailure{};
    w.current = job;
    w.putEnd = 0;
    w.pieceBytes = 0;
    w.pieceLines = 0;
    w.spansInBlock = 0;
    return *job;
}

// Gives a job to the writers.
// Gives a job to the writers: held by the program until there is enough of
// it, or of the jobs before it, for a writer to take.
void QueueJob(Job& job) { job.state = JobState::Held; }

// Waits until every job but the open one is named; the first failure.
PieceFailure WaitForEarlierJobs(PieceWriter& w) {
    if (!w.async) return w.jobFailure;
    std::unique_lock<std::mutex> lock(w.mutex);
    GiveHeldJobs(w);
    ProgramWaits(w, lock, nullptr, [&] {
        for (const Job& job : w.jobs)
            if (&job != w.current && !SlotFree(job)) return false;
        return true;
    });
    return w.jobFailure;
}

// From here on every piece is written synchronously: once the pieces
// handed over are written (the writers stay, idle, until the end).
PieceFailure ContinueSynchronously(PieceWriter& w) {
    if (PieceFailure failure = WaitForEarlierJobs(w)) return failure;
    w.async = false;
    for (BlockPool* pool : {&w.pool, &w.stagingPool}) {
        std::lock_guard<std::mutex> guard(pool->mutex);
        pool->othersReturn = false;
    }
    return {};
}

// The program's thread's and the writers' scheduler times, added: false
// where the system does not tell.
bool ThreadTimes(PieceWriter& w, std::uint64_t& ran, std::uint64_t& waited) {
    ran = waited = 0;
    std::uint64_t threadRan = 0, threadWaited = 0;
    if (!SchedulerTimes(w.programThread, threadRan, threadWaited)) return false;
    ran += threadRan;
    waited += threadWaited;
    for (const std::atomic<int>& writer : w.writerThreads) {
        const int thread = writer.load();
        if (thread != 0 && SchedulerTimes(thread, threadRan, threadWaited)) {
            ran += threadRan;
            waited += threadWaited;
        }
    }
    return true;
}

// Whether the writers still have processors to run on, as the program's
// thread and the writers found them since the last look (a look every so
// often): how long they waited for one while they could have run.
bool WritersHaveProcessors(PieceWriter& w) {
    if (!w.watchProcessors) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - w.processorsLookedAt < kProcessorLookEvery) return true;
    std::uint64_t ran = 0, waited = 0;
    if (!ThreadTimes(w, ran, waited)) {
        w.watchProcessors = false;
        return true;
    }
    w.processorsLookedAt = now;
    // A writer that began since the last look adds its whole time: that is
    // time since the look, or nearly.
    const std::uint64_t ranSince = ran - std::min(ran, w.ranBefore),
                        waitedSince = waited - std::min(waited, w.waitedBefore);
    if (ranSince + waitedSince < kLeastNanosecondsToTell) return true;  // mostly asleep: nothing to tell yet
    w.ranBefore = ran;
    w.waitedBefore = waited;
    return ProcessorsLeftForHelpers(UsableProcessors(), ranSince, waitedSince);
}

// The part of a name before its last component: up to the last separator,
// or the drive alone ("C:NOTES.TXT").
std::size_t LastComponentStart(const Text& name) {
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != Text::npos) return separator + 1;
    return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

// The host path of a piece's name that lies in the pieces' directory and
// needs no look at it beyond the listing's (the names of the pieces differ
// in their last component alone); empty when the name must be looked up.
std::string PathInDirectory(const PieceWriter& w, const Text& name, std::string& component) {
    if (!w.directoryKnown) return {};
    if (name.find('\0') != Text::npos || (name.size() >= 5 && name[4] == ':')) return {};  // a device, maybe
    const std::size_t start = LastComponentStart(name);
    if (start != w.namePrefix.size() || name.compare(0, start, w.namePrefix) != 0) return {};
    Text fromRoot(1, '\\');  // the last component alone: the name rules without a look at any directory
    fromRoot.append(name, start, Text::npos);
    const DosName last = ParseDosName(fromRoot);
    if (last.problem != NameProblem::None || last.namesDirectory || last.components.size() != 1) return {};
    component = last.components.front();
    std::string path = w.directory == "/" ? std::string() : w.directory;
    path.push_back('/');
    path.append(component);
    if (path.size() >= PATH_MAX) return {};
    return path;
}

// Whether the directory still has room for what may be out at once.
bool RoomForWriters(PieceWriter& w) {
    if (w.givenSinceRoomLook < w.givenAllowed) return true;
    struct statvfs system {};
    if (::statvfs(w.directory.c_str(), &system) != 0) return false;
    const std::uint64_t room = static_cast<std::uint64_t>(system.f_bavail) * system.f_frsize;
    const std::uint64_t needed = 2 * w.pool.most * w.blockBytes + (16u << 20);
    w.givenSinceRoomLook = 0;
    w.givenAllowed = room > needed ? (room - needed) / 2 : 0;
    return room >= needed;
}

void StopThreads(PieceWriter& w);

}  // namespace

void PieceWriterDeleter::operator()(PieceWriter* writer) const {
    PieceWriter& w = *writer;
    StopThreads(w);
    for (Job& job : w.jobs) {
        if (job.handle >= 0) CloseHandle(job.handle);
        job.handle = -1;
        if (&job == w.current) job.handed = w.putEnd;
        if (job.state != JobState::Free && job.state != JobState::Done) TakeSegments(job, job.handed);
    }
    for (const Segment& segment : w.held) ReleaseBlock(segment.block);
    if (w.staging != nullptr) ReleaseBlock(w.staging);
    if (w.in != nullptr) ReleaseBlock(w.in);
    if (w.inputHandle >= 0) CloseHandle(w.inputHandle);
    delete writer;
}

namespace {

void StopThreads(PieceWriter& w) {
    {
        std::lock_guard<std::mutex> guard(w.mutex);
        w.stopping = true;
        w.workReady.notify_all();
        for (Job& job : w.jobs) job.more.notify_all();
    }
    w.pool.Close();
    w.stagingPool.Close();
    for (std::thread& thread : w.writers)
        if (thread.joinable()) thread.join();
    w.writers.clear();
}

// Starts the threads when they pay; false when the system gives none.
bool StartThreads(PieceWriter& w, int writers) {
    try {
        w.writers.reserve(static_cast<std::size_t>(writers));
    } catch (const std::bad_alloc&) {
        return false;  // no memory for helpers: the pieces are written synchronously
    }
    for (int k = 0; k < writers; ++k) {
        std::thread thread = StartHelperThread(WriterThread, &w);
        if (!thread.joinable()) break;
        w.writers.push_back(std::move(thread));
    }
    if (w.writers.empty()) return false;
    // From here on blocks come back from the writers.
    for (BlockPool* pool : {&w.pool, &w.stagingPool}) {
        std::lock_guard<std::mutex> guard(pool->mutex);
        pool->othersReturn = true;
    }
    return true;
}

// The writer threads, and what they need of the
// directory: files without a name, and a way to give them one.
void StartWriting(PieceWriter& w) {
    // On processors already busy with other work the writers would only
    // take turns with the program: everything stays synchronous.
    int others = 0, online = 0;
    if (w.writersChosen == 0 && OtherRunnableTasks(others, online) &&
        !ProcessorsLeftBeforeStart(UsableProcessors(), online, others))
        return;
    const OpenedFile probe = OpenUnnamedFile(w.directory);
    if (probe.handle >= 0) CloseHandle(probe.handle);
    w.unnamedFiles = probe.handle >= 0 && ::access("/proc/self/fd", X_OK) == 0;
    ReadListing(w.firstListing, w.directory);
    // The pieces so far are written and closed: the next one is the next to name.
    w.nextToName = w.nextToTake = w.lastClosed + 1;
    w.async = StartThreads(w, w.writersWanted);
    w.programThread = OwnThreadNumber();
    w.watchProcessors = w.async && w.writersChosen == 0 && ThreadTimes(w, w.ranBefore, w.waitedBefore);
    w.processorsLookedAt = std::chrono::steady_clock::now();
}

}  // namespace

PieceWriterHandle StartPieces(Machine& m, int inputFile, const PieceWriterOptions& options, CallSite at) {
    const InputHandover input = HandOverInput(m, inputFile);
    const int processors = UsableProcessors();
    const bool threadsPay = options.writers != 0 && m.standardOutputIsConsole && input.kind == FileKind::Regular &&
                            input.size >= options.leastInputForThreads && (options.writers > 0 || processors >= 2);
    const std::size_t blockBytes = FileBlockSize(m);
    PieceWriter* made = new (std::nothrow) PieceWriter(m, blockBytes, threadsPay);
    if (made == nullptr) RaiseRuntimeError(m, 7, at);
    PieceWriterHandle writer(made);
    PieceWriter& w = *writer;
    w.inputKind = input.kind;
    w.inputIdentity = input.identity;
    w.inputHandle = ::fcntl(input.handle, F_DUPFD_CLOEXEC, 3);
    try {
        w.held.reserve(16);
    } catch (const std::bad_alloc&) {
        RaiseRuntimeError(m, 7, at);
    }
    // The bytes the file layer read already are the first block.
    if (input.heldSize > 0 || input.ended) {
        Block* first = w.pool.Take();
        if (first == nullptr) RaiseRuntimeError(m, 7, at);
        std::memcpy(first->data, input.held, std::min(input.heldSize, blockBytes));
        w.in = first;
        w.inSize = std::min(input.heldSize, blockBytes);
        if (input.ended) w.line.inputEnded = true;
    }
    if (w.inputHandle < 0) RaiseRuntimeError(m, FileErrorNumber(FileAction::Read, errno), at);
    w.threadsMayPay = threadsPay;
    w.writersChosen = options.writers > 0 ? options.writers : 0;
    w.writersWanted =
        options.writers > 0 ? std::min(options.writers, kMostWriters) : std::clamp(processors - 1, 1, kMostWriters);
    w.leastPiece = options.leastPieceForThreads;
    w.synchronousFrom = options.synchronousFromPiece;
    return writer;
}

int AtEndOfInput(PieceWriter& w, PieceFailure& failure, CallSite at) {
    for (;;) {
        bool ended = false;
        int error = 0;
        const InputStep step = LookAtInput(w, ended, error);
        if (step == InputStep::Block) return ended ? -1 : 0;
        if (step == InputStep::Failed) {
            failure = Failure(PieceFailure::Step::ReadingNext, w.lastClosed, w.lastClosedLines, error, at);
            return 0;
        }
        // Nothing to read yet: the screen is shown meanwhile; a signal ends the wait.
        if (w.m.host.pendingSignal() != 0) return 0;
        Present(w.m, PresentReason::Progress);
    }
}

PieceFailure OpenPiece(PieceWriter& w, const Text& name, int number, CallSite at) {
    if (w.threadsMayPay && !w.threadsTried && w.directoryKnown) {
        // The first piece was written by the program: the threads start if
        // it was large enough for their hand-over to pay.
        w.threadsTried = true;
        // Small pieces wait for their names, given in order by one thread
        // at a time: writers beyond a few would only add work.
        if (w.writersChosen == 0 && w.firstPieceBytes < kLeastPieceForAllWriters)
            w.writersWanted = std::min(w.writersWanted, kWritersForSmallPieces);
        if (w.firstPieceBytes >= w.leastPiece) StartWriting(w);
    }
    std::string component;
    const std::string path = PathInDirectory(w, name, component);
    if (w.async && (!WritersHaveProcessors(w) || (w.synchronousFrom > 0 && number >= w.synchronousFrom)))
        if (PieceFailure failure = ContinueSynchronously(w)) return failure;
    if (!path.empty() && w.async && w.unnamedFiles) {
        std::string match;
        match = w.firstListing.valid ? ListedMatch(w.firstListing, component) : std::string();
        if (match.empty() && RoomForWriters(w)) {
            Job& job = StartJob(w, number, at);
            job.anonymous = true;
            job.path = path;
            QueueJob(job);
            return {};
        }
        if (match.empty()) {
            // Nearly full: from here on each piece is written synchronously.
            if (PieceFailure failure = ContinueSynchronously(w)) return failure;
        }
    }
    if (!path.empty() && !w.async) {
        // A new file where the listing shows none, made with one call.
        if (!ListingStillStands(w.listing)) ReadListing(w.listing, w.directory);
        if (w.listing.valid && ListedMatch(w.listing, component).empty()) {
            const OpenedFile file = CreateForWriting(w.listing.handle, component);
            if (file.handle >= 0) {
                NoteOwnEntry(w.listing, component);
                Job& job = StartJob(w, number, at);
                job.handle = file.handle;
                job.path = path;
                job.state = JobState::Writing;
                return {};
            }
        }
    }
    // Looked up by its name: after every piece before it.
    if (PieceFailure failure = WaitForEarlierJobs(w)) return failure;
    OpenTextFile(w.m, name, kPieceFile, FileMode::Output, at);
    const OutputHandover output = TakeOutputFile(w.m, kPieceFile);
    Job& job = StartJob(w, number, at);
    job.handle = output.handle;
    job.truncationPending = output.truncationPending;
    job.path = output.path;
    w.listing.valid = false;  // the lookup may have made the file
    if (!w.directoryKnown) {
        w.directoryKnown = true;
        w.directory = output.path.substr(0, std::max<std::size_t>(1, output.path.rfind('/')));
        w.namePrefix = name.substr(0, LastComponentStart(name));
    }
    if (w.async) QueueJob(job);
    else job.state = JobState::Writing;
    return {};
}

PieceFailure CopyLines(PieceWriter& w, int wanted, int& copied, bool& inputEnded, CallSite at) {
    Job& job = *w.current;
    w.copyAt = at;
    inputEnded = false;
    int here = 0;
    const std::uint64_t bytesBefore = w.pieceBytes;
    PieceFailure failure;
    while (here < wanted && !failure) {
        if (w.async && w.jobFailed.load(std::memory_order_relaxed)) break;  // an earlier piece failed
        if (w.inPos == w.inSize && !w.inputRead && !w.line.inputEnded) {
            // The count is shown before every read that may fail or wait.
            if (w.linesFromThisBlock) {
                w.linesFromThisBlock = false;
                break;
            }
            int error = 0;
            const InputStep step = NextInputBlock(w, error);
            if (step == InputStep::Waiting) break;
            if (step == InputStep::Failed) {
                DropHeld(w);
                failure = Failure(PieceFailure::Step::Reading, job.number, w.pieceLines, error, at);
            }
            continue;
        }
        const std::size_t room = w.blockBytes - w.pieceBytes % w.blockBytes;
        const auto maxLines = static_cast<std::size_t>(wanted - here);
        if (w.inputRead || w.line.inputEnded) {
            // The end of the input: the open line is complete.
            if (BetweenLines(w.line)) {
                inputEnded = true;
                break;
            }
            if (!StagingRoom(w)) {
                failure = Failure(PieceFailure::Step::Reading, job.number, w.pieceLines, 7, at);
                break;
            }
            here += static_cast<int>(TakeByTheRules(w, room, maxLines, true).lines);
            continue;
        }
        if (BetweenLines(w.line) && w.spansInBlock < kMostSpansInBlock) {
            const PlainRun run = ScanPlainLines(w.in->data + w.inPos, std::min(w.inSize - w.inPos, room), maxLines);
            if (run.lines > 0) {
                UseBlock(w.in);
                const bool full = (w.pieceBytes + run.bytes) % w.blockBytes == 0;
                w.pieceLines += static_cast<int>(run.lines);
                w.pieceBytes += run.bytes;
                Segment span{w.in, static_cast<std::uint32_t>(w.inPos), static_cast<std::uint32_t>(run.bytes), full,
                             w.pieceLines};
                ++w.spansInBlock;
                if (full) w.spansInBlock = 0;
                PutSegment(w, span);
                w.inPos += run.bytes;
                here += static_cast<int>(run.lines);
                w.linesFromThisBlock = true;
                continue;
            }
        }
        // The slow way: what the rules make of the bytes, into staging.
        if (!StagingRoom(w)) {
            failure = Failure(PieceFailure::Step::Reading, job.number, w.pieceLines, 7, at);
            break;
        }
        const LineScan scan = TakeByTheRules(w, room, maxLines, false);
        here += static_cast<int>(scan.lines);
        if (scan.lines > 0) w.linesFromThisBlock = true;
        if (scan.stop == LineStop::TooLong) {
            DropHeld(w);
            failure = Failure(PieceFailure::Step::Reading, job.number, w.pieceLines, 5, at);
        }
    }
    copied += here;
    w.givenSinceRoomLook += w.pieceBytes - bytesBefore;
    Publish(w);
    if (!failure && !w.async && job.failure) failure = job.failure;
    if (!failure && w.async && w.jobFailed.load(std::memory_order_relaxed)) failure = JobFailure(w);
    return failure;
}

PieceFailure ClosePiece(PieceWriter& w, CallSite at) {
    Job& job = *w.current;
    job.closeAt = at;
    job.lines = w.pieceLines;
    w.lastClosed = job.number;
    w.lastClosedLines = w.pieceLines;
    if (job.number == 1) w.firstPieceBytes = w.pieceBytes;
    if (w.async) {
        if (job.state == JobState::Held) {
            job.handed = w.putEnd;
            job.bytesHanded = w.pieceBytes;
            job.closed = true;
            w.batchBytes += w.pieceBytes;
            if (++w.batchJobs >= kJobSlots / 2 || w.batchBytes >= kBytesAWake) {
                std::lock_guard<std::mutex> guard(w.mutex);
                GiveHeldJobs(w);
            }
        } else {
            std::lock_guard<std::mutex> guard(w.mutex);
            job.handed = w.putEnd;
            job.bytesHanded = w.pieceBytes;
            job.closed = true;
            WakeWriter(w, job);
        }
        w.current = nullptr;
        return w.jobFailed.load(std::memory_order_relaxed) ? JobFailure(w) : PieceFailure{};
    }
    job.closed = true;
    Publish(w);
    CloseJob(job);
    job.state = JobState::Done;
    w.current = nullptr;
    if (job.failure && !w.jobFailure) w.jobFailure = job.failure;
    return job.failure;
}

PieceFailure WaitForPieces(PieceWriter& w) {
    PieceFailure failure = WaitForEarlierJobs(w);
    if (w.current != nullptr && w.async) {
        Job& job = *w.current;
        std::unique_lock<std::mutex> lock(w.mutex);
        Hurry(w, job);
        ProgramWaits(w, lock, &job, [&] {
            bool last = false;
            return job.failure || (job.state == JobState::Writing && !job.writing && NextBlockEnd(job, last) == 0);
        });
        failure = EarlierFailure(failure, job.failure);
    } else if (w.current != nullptr) {
        failure = EarlierFailure(failure, w.current->failure);
    }
    return failure;
}

PieceFailure FinishPieces(PieceWriter& w, CallSite at) {
    if (w.current != nullptr) {
        Job& job = *w.current;
        job.leftOpen = true;
        DropHeld(w);
        ClosePiece(w, at);
    }
    PieceFailure failure = WaitForEarlierJobs(w);
    StopThreads(w);
    w.finished = true;
    return failure;
}

const PieceFailure& EarlierFailure(const PieceFailure& a, const PieceFailure& b) {
    if (!a) return b;
    if (!b) return a;
    if (a.piece != b.piece) return a.piece < b.piece ? a : b;
    if (StepRank(a.step) != StepRank(b.step)) return StepRank(a.step) < StepRank(b.step) ? a : b;
    if (a.lines != b.lines) return a.lines < b.lines ? a : b;
    // At the same line, its read comes before its write.
    return b.step == PieceFailure::Step::Reading ? b : a;
}

}  // namespace linechop
