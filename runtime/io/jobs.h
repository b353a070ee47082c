// The jobs of the pieces and the writer threads that write them.
//
// A piece is a job, in the slot of its number.  The cutting (the program's
// thread) puts the piece's spans in the job's ring and hands them over;
// the job's blocks are then written, synchronously by the program itself,
// or by a writer thread while the program cuts on.  A piece written by a
// writer is an unnamed file of the pieces' directory until every piece
// before it is complete; it is then given its name, strictly in order, by
// whichever thread finds it next (the piece next to be named is made under
// its name at once).  So the directory holds, at every moment, pieces 1 to
// k-1 complete and piece k complete or cut.
//
// One rule keeps what anyone can see what writing synchronously gives: a
// writer never decides how the run ends.  Whatever it meets (no descriptor,
// no memory, no room, a name taken, any error), it gives the piece back as
// it stands, the writers stop, and the program's thread writes that piece
// and every one after it synchronously (TakeOverFromWriters).  Only the
// program's thread, writing synchronously, reports a failure.
//
// The states of a job, what is valid in each, and who may change what
// (P: the program's thread; W: the writer that took it; L: whoever holds
// Jobs::mutex; "-": not valid):
//
//   state       ring [taken,handed)  handed/closed   handle/unnamed/      failure
//                                    /lines          bytesWritten
//   Free        -                    -               -                    -
//   Cutting     P (sync: P writes)   P               P                    P
//   Queued      W may read           P, under L      P's file, or none    -
//   Writing     W writes             P, under L      W                    -
//   Written     empty                fixed           who names it (L)     -
//   GivenBack   from taken on        P, under L      fixed for P          -
//
// Cutting is the piece being cut that no writer has: synchronously the
// program writes its blocks as they fill.  From Queued on, the ring's slots
// past `handed` are still the program's alone.  A job leaves Written for
// Free once named and closed in its turn.  GivenBack jobs, and every job
// after the first of them, are the program's once the writers are joined.
//
// The waits.  Every wait sleeps until it is woken, never on a clock: each
// has a waker, who makes true what it waits for and then wakes it, under
// Jobs::mutex (so that no wake-up can come between the look and the sleep).
//
//   who waits, on        for                        woken by
//   program, progress    a slot free (StartJob)     the naming, once the
//                                                   piece it waits for is named
//                        room in a job's ring,      the job's writer, once all
//                        the open job written out   it can write is out, and
//                                                   when the job is written
//                        every earlier job named    the naming, after each
//                                                   batch it names
//                        a block back               a writer that let go of
//                                                   spans; the naming
//                        (any of these)             a writer giving a job back
//   writer, workReady    a job to take              the program giving jobs
//                                                   (GiveHeldJobs, WakeWriter,
//                                                   WakeWritersForBlocks);
//                                                   StopWriters; a give-back
//   writer, more[slot]   more of its growing job    the program handing it
//                                                   over (per kBytesBeforeWake,
//                                                   its close, a hurry);
//                                                   StopWriters; a give-back
//
// Before it sleeps, the program gives the writers every job it holds and
// wakes them: nothing it holds can keep them from what it waits for.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "host/helper_threads.h"
#include "host/piece_directory.h"
#include "runtime/call_site.h"
#include "runtime/io/blocks.h"
#include "runtime/io/locks.h"
#include "runtime/io/piece_writer.h"

namespace linechop {

inline constexpr int kMostWriters = 6;
inline constexpr int kJobSlots = 64;
inline constexpr std::uint32_t kSpansPerJob = 128;
// Complete jobs a writer takes, or names, at a time; and jobs given and
// not taken before another writer is woken for them.
inline constexpr int kJobsPerBatch = 8;
// Bytes of a piece handed over before its writer, waiting for more, is
// woken; and bytes given to the writers and not taken before another is woken.
inline constexpr std::uint64_t kBytesBeforeWake = 1u << 20;
inline constexpr std::uint64_t kBacklogBeforeWake = 2u << 20;

struct Span {
    Block* block = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool endsBlock = false;  // the piece's block fills here
    int linesBefore = 0;     // then: lines of the piece before the one that writes into the next block
};

enum class JobState : std::uint8_t { Free, Cutting, Queued, Writing, Written, GivenBack };

struct Job {
    int number = 0;
    CallSite openAt, copyAt, closeAt;
    std::array<Span, kSpansPerJob> spans;
    std::uint32_t handed = 0;  // spans handed over (counting on; the ring is modulo its size)
    // Spans written and let go: advanced by whoever writes the job, looked
    // at by the program for room in the ring.
    std::atomic<std::uint32_t> taken{0};
    bool closed = false;    // every span is handed
    bool leftOpen = false;  // closed by the end of the run
    int lines = 0;          // of the piece, once closed
    std::uint64_t bytesHanded = 0;
    std::uint64_t bytesWoken = 0;  // handed when its writer was last woken
    bool hurried = false;          // the program waits for it: written what can be, now
    bool writerWaiting = false;    // its writer sleeps on Jobs::more of its slot
    bool writing = false;          // its writer is in a write
    // Its file.
    int handle = -1;
    bool unnamed = false;            // a file of the directory without a name yet
    bool truncationPending = false;  // an existing file, cut at the first write
    std::uint64_t bytesWritten = 0;  // of the blocks written whole
    int linesWritten = 0;            // complete in those
    int closeError = 0;              // its close failed (the bytes went out; the error is the file's)
    bool madeByWriter = false;       // made new under its name by a writer
    int writerError = 0;             // what a writer met, giving it back (the errno)
    PieceFailure failure;            // written synchronously: what failed
    // Where the piece began: its first byte in the input, the input's lines before it.
    std::uint64_t inputStart = 0;
    std::uint64_t linesBefore = 0;
    // Changed under Jobs::mutex once writers run; the program looks at its
    // own job's without it (a slot a writer sets free is the program's again).
    std::atomic<JobState> state{JobState::Free};
};

// A failure of piece `piece` at a step, after `lines` of its lines.
PieceFailure FailureAt(PieceFailure::Step step, int piece, int lines, int error, const CallSite& at);

Span& SpanAt(Job& job, std::uint32_t index);
const Span& SpanAt(const Job& job, std::uint32_t index);

// A piece the program dropped, at a takeover for want of room, to be cut
// again from the input synchronously (see TakeOverFromWriters).
struct DroppedPiece {
    int number = 0;
    std::uint64_t inputStart = 0;
    std::uint64_t linesBefore = 0;
    bool closed = false;  // else the piece being cut, whose lines the cutting knows
    bool leftOpen = false;
    int lines = 0;  // of a closed piece
    CallSite openAt, copyAt, closeAt;
};

// Everything the program's thread and the writers share.
struct Jobs {
    explicit Jobs(std::size_t blockBytes) : blockBytes(blockBytes) {}
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    const std::size_t blockBytes;  // of the pieces' blocks
    PieceDirectory directory;      // the naming's: one thread at a time (`naming`)
    bool directoryOpen = false;

    Mutex mutex;
    std::array<Job, kJobSlots> jobs;  // their states under the mutex while writers run (the table)
    int slots = kJobSlots;            // slots in use: sized to the descriptors the process may open
    // Writers sleep on these: a job to take, more of a piece; the program on `progress`.
    CondVar workReady, progress;
    std::array<CondVar, kJobSlots> more;
    bool async = false;  // the pieces are written by the writers; changed by the program alone
    int nextToName GUARDED_BY(mutex) = 1;
    int nextToTake GUARDED_BY(mutex) = 1;
    int wakeProgramAt GUARDED_BY(mutex) = 0;  // the program waits until this piece is named (0: for anything)
    bool naming GUARDED_BY(mutex) = false;    // a thread uses the directory
    bool programWaiting GUARDED_BY(mutex) = false;
    const Job* waitedJob GUARDED_BY(mutex) = nullptr;  // whose writing the program waits for; none: the naming
    bool waitingForBlock GUARDED_BY(mutex) = false;
    int writersIdle GUARDED_BY(mutex) = 0;
    bool stop GUARDED_BY(mutex) = false;       // writers stop: a job given back, or the program's word
    std::atomic<bool> givenBack{false};        // a writer gave a job back: the program takes over
    bool roomShort GUARDED_BY(mutex) = false;  // it was given back for want of room on the file system
    std::array<HelperThread, kMostWriters> writers{};
    int writerCount = 0;
    std::uint64_t waitingBytes GUARDED_BY(mutex) = 0;  // of the jobs given and not yet taken
    int waitingJobs GUARDED_BY(mutex) = 0;             // those jobs
    int batchJobs = 0;                                 // complete jobs the program holds, not yet given
    std::uint64_t batchBytes = 0;
    std::uint64_t waitedNanoseconds = 0;  // the program's waits for the writers, since the last look
    // The program's: pieces a takeover dropped, to be cut again, in order;
    // and the failure of a takeover made within the cutting, for the door.
    std::array<DroppedPiece, kJobSlots> dropped{};
    int droppedCount = 0;
    PieceFailure takeOverFailure;
};

// The job slot of piece `number`; asynchronously the program may wait for it.
Job& StartJob(Jobs& w, int number, const CallSite& at);
// Hands the job the ring's spans up to putEnd and the piece's bytes so
// far: a writer is woken once there is enough for it; synchronously the
// program writes what fills a block.  The job's failure, written synchronously.
void HandOver(Jobs& w, Job& job, std::uint32_t putEnd, std::uint64_t bytes, const CallSite& copyAt);
// Whether the ring has room for one more span past putEnd; if not, the
// job's writer is hurried and the program waits until it has.
void MakeRoom(Jobs& w, Job& job, std::uint32_t putEnd, std::uint64_t bytes, const CallSite& copyAt);
// The piece is cut: the job's last spans, its lines.
PieceFailure CloseJob(Jobs& w, Job& job, std::uint32_t putEnd, std::uint64_t bytes, int lines, const CallSite& at);
// A block of the pool for the program: when none is free, what the program
// holds goes to the writers and it waits for one to come back, or writes
// waiting jobs itself; nullptr when none can come.
Block* TakeBlockFor(Jobs& w, BlockPool& pool);
// The same for a window's block for the input's bytes from `offset` on,
// which may also wait for the window's oldest chunk to be given back.
Block* TakeViewFor(Jobs& w, BlockPool& window, std::uint64_t offset);

// Starts `count` writers; how many started.
int StartWriters(Jobs& w, int count);
// Stops the writers and joins them; every job is then the program's.
void StopWriters(Jobs& w);
// Whether a writer gave a job back.
inline bool WritersGaveBack(const Jobs& w) { return w.givenBack.load(std::memory_order_relaxed); }
// The writers stop, and the program writes every job they left, in order,
// synchronously: the first failure of that (the run then ends there).  From
// here on everything is written synchronously.  When a job was given back
// for want of room, what the writers made ahead takes room that writing
// synchronously would have had: every job after the first one not written
// whole is dropped first (its file gone, the file system told), and noted
// in `dropped` for the caller to cut again from the input, so that the
// room runs out where writing synchronously would have met its end.
PieceFailure TakeOverFromWriters(Jobs& w, Job* current);
// Waits until every job but `current` is named and closed; the first failure.
PieceFailure WaitForEarlierJobs(Jobs& w, Job* current);
// Waits until the open job's blocks that can go out are out.
PieceFailure WaitForOpenJob(Jobs& w, Job& job);

// How a job's file opens, synchronously: the piece's directory opens it,
// or the caller did (by its name, through the file layer).
PieceFailure OpenJobFile(Jobs& w, Job& job);
// The job's blocks written out and its file closed, synchronously.
void CloseJobFile(Jobs& w, Job& job);
// Lets go of every span of every job, and closes their files: the end.
void DropEveryJob(Jobs& w, Job* current, std::uint32_t currentPutEnd);

}  // namespace linechop
