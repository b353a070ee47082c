// The door of the engine: the split loop's calls, over the cutting
// (cutting.h, the program's thread), the jobs and their writers (jobs.h)
// and the pieces' directory (host/piece_directory.h).  What is decided
// here: whether writer threads pay and how many fit the process's limits,
// which piece goes to them, and when the rest is written synchronously.
#include "runtime/io/piece_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "host/dos_names.h"
#include "host/file_calls.h"
#include "host/file_errors.h"
#include "host/helper_threads.h"
#include "host/mapped_input.h"
#include "host/process_limits.h"
#include "runtime/console.h"
#include "runtime/io/cutting.h"
#include "runtime/io/jobs.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"

namespace linechop {
namespace {

constexpr int kPieceFile = 2;  // the file number a piece is opened under by its name
// Pieces smaller than this get two writers on a disk, where a third adds
// processor time and no speed (bench/README.md has the measurements).
constexpr std::uint64_t kLeastPieceForThreeOnDisk = 64u << 10;
// Descriptors kept for the program's own use beside the writers' files.
constexpr std::uint64_t kDescriptorsKept = 8;
constexpr int kLeastSlots = 4;
// Memory kept beside what the writers need, for everything else.
constexpr std::uint64_t kMemoryKept = 4u << 20;

}  // namespace

struct PieceWriter {
    PieceWriter(Machine& machine, std::size_t bytes) : m(machine), cut(bytes, false), jobs(bytes) {}

    Machine& m;
    Cutting cut;
    Jobs jobs;

    // ---- where the pieces go ----
    Text namePrefix;               // the program's names of the pieces up to their last component
    Text firstComponent;           // the first piece's last component, as the program names it
    std::size_t digitsAt = 0;      // where its number stands in it
    bool directoryLooked = false;  // the first piece's name was looked up for the directory
    // The names of pieces there when the writers started: those are opened
    // by the program, in their turn, as writing synchronously opens them.
    std::array<bool, kMostPieces + 1> existedAtStart{};

    // ---- the writers ----
    bool threadsMayPay = false;  // a regular input large enough, processors to spare, the screen on a terminal
    bool threadsTried = false;
    int processors = 1;  // the run may use
    int writersWanted = 0;
    int writersChosen = 0;  // by the options; 0: as the machine and the pieces allow
    std::uint64_t leastPiece = 0;
    std::uint64_t firstPieceBytes = 0;
    int synchronousFrom = 0;  // the options' synchronousFromPiece
    // Room on the pieces' file system, looked at now and then: near a full
    // disk the pieces go out synchronously, so that none takes room an
    // earlier one would have had.
    std::uint64_t givenSinceRoomLook = 0, piecesSinceRoomLook = 0;
    std::uint64_t givenAllowed = 0, piecesAllowed = 0;

    // The piece closed last, and its lines: where the run stands between pieces.
    int lastClosed = 0;
    int lastClosedLines = 0;
    // The first failure written synchronously: nothing after it is written.
    PieceFailure failure;
};

namespace {

// Keeps the run's first failure; the one to return.
PieceFailure Failed(PieceWriter& w, const PieceFailure& failure) {
    if (failure && !w.failure) w.failure = failure;
    return w.failure;
}

// The pieces a takeover dropped for want of room, cut again from the
// input and written synchronously, as they were cut the first time: the
// same lines, the same call sites.  The piece being cut, if it was one of
// them, is cut again up to where it stood, and goes on.  The failure of
// that, which is where writing synchronously would have met it.
PieceFailure CutDroppedAgain(PieceWriter& w) {
    Jobs& jobs = w.jobs;
    Cutting& c = w.cut;
    const int count = jobs.droppedCount;
    jobs.droppedCount = 0;
    const int linesOfCurrent = c.pieceLines;
    // The piece being cut was dropped: what it was handed goes.
    if (c.piece != nullptr) HandOver(jobs, *c.piece, c.putEnd, c.pieceBytes - c.heldBytes, c.piece->copyAt);
    const DroppedPiece& first = jobs.dropped[0];
    if (const int error = RewindCutting(c, first.inputStart, first.linesBefore))
        return FailureAt(PieceFailure::Step::Reading, first.number, 0, FileErrorNumber(FileAction::Read, error),
                         first.copyAt);
    for (int k = 0; k < count; ++k) {
        const DroppedPiece dropped = jobs.dropped[static_cast<std::size_t>(k)];
        Job& job = StartJob(jobs, dropped.number, dropped.openAt);
        BeginPiece(c, job);
        job.copyAt = dropped.copyAt;
        job.closeAt = dropped.closeAt;
        if (PieceFailure failure = OpenJobFile(jobs, job)) {
            job.state = JobState::Free;
            c.piece = nullptr;
            return failure;
        }
        const int lines = dropped.closed ? dropped.lines : linesOfCurrent;
        while (c.pieceLines < lines) {
            const Cut cut = CutLines(c, jobs, lines - c.pieceLines, dropped.copyAt);
            HandOver(jobs, job, c.putEnd, c.pieceBytes - c.heldBytes, dropped.copyAt);
            if (cut.failure) return cut.failure;
            if (job.failure) return job.failure;
            if (cut.inputEnded) break;  // the input is shorter than it was
        }
        if (!dropped.closed) return {};
        w.lastClosed = dropped.number;
        w.lastClosedLines = c.pieceLines;
        if (dropped.leftOpen) {
            job.leftOpen = true;
            DropHeld(c);
        }
        const PieceFailure failure = CloseJob(jobs, job, c.putEnd, c.pieceBytes, c.pieceLines, dropped.closeAt);
        c.piece = nullptr;
        if (failure) return failure;
    }
    return {};
}

// After a call that may have made the program take over from the writers:
// keeps the first failure, that of a takeover made within the cutting
// too, and cuts again what the takeover dropped (unless the run ends
// before it).
PieceFailure Settled(PieceWriter& w, const PieceFailure& failure) {
    Failed(w, failure);
    Failed(w, w.jobs.takeOverFailure);
    w.jobs.takeOverFailure = PieceFailure{};
    if (w.jobs.droppedCount == 0) return w.failure;
    if (w.failure) {
        w.jobs.droppedCount = 0;
        return w.failure;
    }
    return Failed(w, CutDroppedAgain(w));
}

// A writer gave a job back: the program writes everything from there on
// synchronously.
PieceFailure SettleGiveBack(PieceWriter& w) {
    if (!w.jobs.async || !WritersGaveBack(w.jobs)) return Settled(w, {});
    const PieceFailure failure = TakeOverFromWriters(w.jobs, w.cut.piece);
    ShrinkPool(w.cut.pool, kSynchronousBlocks);
    ShrinkPool(w.cut.stagingPool, w.cut.stagingPool.blockBytes > w.cut.blockBytes ? kSynchronousStaging : 0);
    return Settled(w, failure);
}

// From here on every piece is written synchronously.  Between pieces, once
// the pieces handed over are written; within a piece (memory the writers'
// pool cannot give), the writers stop at once and the program writes what
// they leave, the open piece's file made as writing synchronously makes it.
PieceFailure ContinueSynchronously(PieceWriter& w) {
    if (!w.jobs.async) return w.failure;
    PieceFailure failure;
    if (w.cut.piece != nullptr) {
        failure = TakeOverFromWriters(w.jobs, w.cut.piece);
    } else {
        failure = WaitForEarlierJobs(w.jobs, nullptr);
        if (w.jobs.async) {
            StopWriters(w.jobs);
            w.jobs.async = false;
            w.jobs.givenBack.store(false);
        }
    }
    ShrinkPool(w.cut.pool, kSynchronousBlocks);
    ShrinkPool(w.cut.stagingPool, w.cut.stagingPool.blockBytes > w.cut.blockBytes ? kSynchronousStaging : 0);
    return Settled(w, failure);
}

// The part of a name before its last component: up to the last separator,
// or the drive alone ("C:NOTES.TXT").
std::size_t LastComponentStart(const Text& name) {
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != Text::npos) return separator + 1;
    return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

// Whether a piece's name lies in the pieces' directory and is named as the
// directory names the pieces: then it is made, opened and named through it.
// The pieces' names differ from the first one's in their number alone, and
// the first passed the name rules, so the text tells: no look at any
// directory, the working directory included (which may have gone since).
bool InDirectory(const PieceWriter& w, const Text& name, int number) {
    if (!w.jobs.directoryOpen || number < 1 || number > kMostPieces) return false;
    const std::size_t start = LastComponentStart(name);
    if (start != w.namePrefix.size() || name.compare(0, start, w.namePrefix) != 0) return false;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    Text expected = w.firstComponent;
    expected.replace(w.digitsAt, 3, digits);
    return name.compare(start, Text::npos, expected) == 0;
}

// Finds the pieces' directory by the first piece's name, as the name rules
// find a name's directory (the typed spelling first), and opens it: every
// piece is then made, opened, checked and named through its descriptor.
// Where it cannot be (a name the rules refuse, a directory missing or that
// may not be read), the pieces are opened by their names through the file
// layer, which says why when it fails.
void FindPieceDirectory(PieceWriter& w, const Text& name, int number) {
    w.directoryLooked = true;
    if (name.find('\0') != Text::npos) return;
    const DosName parsed = ParseDosName(name, Wildcards::Refused, w.m.typedCommandLine);
    if (parsed.problem != NameProblem::None || parsed.namesDirectory || parsed.components.empty()) return;
    const HostPath parent = LocateParentDirectory(parsed);
    if (parent.presence != Presence::Found) return;
    const std::string& component = parsed.components.back();
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    const std::size_t at = component.rfind(digits);
    const std::size_t start = LastComponentStart(name);
    const std::size_t digitsAt = name.rfind(digits);
    if (at == std::string::npos || digitsAt == Text::npos || digitsAt < start) return;
    w.jobs.directoryOpen = OpenPieceDirectory(w.jobs.directory, parent.path, component.substr(0, at),
                                              component.substr(at + 3), w.cut.input.identity);
    if (!w.jobs.directoryOpen) return;
    w.namePrefix = name.substr(0, start);
    w.firstComponent = name.substr(start);
    w.digitsAt = digitsAt - start;
}

// Whether the directory still has room for what may be out at once: bytes,
// and files for the unnamed ones (each takes an inode an earlier piece
// might need).
bool RoomForWriters(PieceWriter& w) {
    if (w.givenSinceRoomLook < w.givenAllowed && w.piecesSinceRoomLook < w.piecesAllowed) return true;
    std::uint64_t room = 0, files = 0;
    RoomOnFileSystem(w.jobs.directory.handle, room, files);
    const std::uint64_t needed = 2 * kAsynchronousBlocks * w.cut.blockBytes + (16u << 20);
    const std::uint64_t filesNeeded = 2 * static_cast<std::uint64_t>(w.jobs.slots) + 16;
    w.givenSinceRoomLook = w.piecesSinceRoomLook = 0;
    w.givenAllowed = room > needed ? (room - needed) / 2 : 0;
    w.piecesAllowed = files > filesNeeded ? (files - filesNeeded) / 2 : 0;
    return room >= needed && files >= filesNeeded;
}

// How many writers pay, by the first piece and the pieces' file system
// (measured with bench/run.py, see bench/README.md): with two processors
// one (a second sharing its processor made small pieces slower); with
// more, three, one fewer than the processors where there are fewer, and
// two for pieces under 64 KiB on a disk: writers beyond those add
// processor time and no speed.
int WritersThatPay(const PieceWriter& w) {
    if (w.processors <= 2) return 1;
    if (w.firstPieceBytes < kLeastPieceForThreeOnDisk && !OnMemoryFileSystem(w.jobs.directory.handle)) return 2;
    return std::min(w.processors - 1, 3);
}

// The writers, where they fit what the process may still take: the
// descriptors their files need, and the memory of the pool and of their
// stacks.  None when even the least does not fit.
void StartWriting(PieceWriter& w) {
    if (!HelperThreadsOffered()) return;
    const std::uint64_t descriptors = DescriptorsLeft();
    const std::uint64_t slots =
        descriptors > kDescriptorsKept ? std::min<std::uint64_t>(kJobSlots, descriptors - kDescriptorsKept) : 0;
    if (slots < kLeastSlots) return;
    const std::uint64_t memory = std::min(AddressSpaceLeft(), MemoryLeft());
    const std::uint64_t block = (w.cut.blockBytes + 4095) / 4096 * 4096;
    const bool stagingOwn = w.cut.stagingPool.blockBytes > w.cut.blockBytes;
    const std::uint64_t staging =
        stagingOwn ? (kAsynchronousStaging - kSynchronousStaging) * w.cut.stagingPool.blockBytes : 0;
    std::size_t blocks = 0;
    int writers = 0;
    for (std::size_t most = kAsynchronousBlocks; most >= kLeastAsynchronousBlocks && writers == 0; most -= 8) {
        for (int count = w.writersWanted; count >= 1; --count) {
            const std::uint64_t needed = (most - kSynchronousBlocks) * block + staging +
                                         static_cast<std::uint64_t>(count) * (kHelperStackBytes + 4096) + kMemoryKept;
            if (memory != kNoLimit && needed > memory) continue;
            blocks = most;
            writers = count;
            break;
        }
    }
    if (writers == 0) return;
    if (!MakeBlocks(w.cut.pool, blocks) || (stagingOwn && !MakeBlocks(w.cut.stagingPool, kAsynchronousStaging))) {
        ShrinkPool(w.cut.pool, kSynchronousBlocks);
        return;
    }
    // Unnamed files, for all but the piece next to be named.
    const PieceFile probe = OpenUnnamedPieceFile(w.jobs.directory);
    if (probe.handle < 0) {
        ShrinkPool(w.cut.pool, kSynchronousBlocks);
        ShrinkPool(w.cut.stagingPool, stagingOwn ? kSynchronousStaging : 0);
        return;
    }
    CloseHandle(probe.handle);
    PieceNameTaken(w.jobs.directory, 1);  // the listing read again if it must be
    for (int number = 1; number <= kMostPieces; ++number)
        w.existedAtStart[static_cast<std::size_t>(number)] =
            !w.jobs.directory.listed || w.jobs.directory.entries[static_cast<std::size_t>(number)].present;
    {
        MutexLock lock(w.jobs.mutex);
        // The pieces so far are written and closed: the next one is the next to name.
        w.jobs.nextToName = w.jobs.nextToTake = w.lastClosed + 1;
    }
    w.jobs.slots = static_cast<int>(slots);
    w.jobs.async = StartWriters(w.jobs, writers) > 0;
    if (!w.jobs.async) {
        w.jobs.slots = kJobSlots;
        ShrinkPool(w.cut.pool, kSynchronousBlocks);
        ShrinkPool(w.cut.stagingPool, stagingOwn ? kSynchronousStaging : 0);
    }
}

}  // namespace

void PieceWriterDeleter::operator()(PieceWriter* writer) const {
    PieceWriter& w = *writer;
    DropEveryJob(w.jobs, w.cut.piece, w.cut.putEnd);
    EndCutting(w.cut);
    delete writer;
}

PieceWriterOptions PieceWriterOptionsFromEnvironment() {
    PieceWriterOptions options;
    if (const char* writers = std::getenv("LINECHOP_WRITERS"); writers && *writers)
        options.writers = static_cast<int>(std::strtol(writers, nullptr, 10));
    const char* input = std::getenv("LINECHOP_INPUT");
    const std::string_view asked = input != nullptr ? input : "";
    if (asked == "read") options.input = PieceWriterOptions::InputReading::Read;
    else if (asked == "map") options.input = PieceWriterOptions::InputReading::Mapped;
    return options;
}

PieceWriterHandle StartPieces(Machine& m, int inputFile, const PieceWriterOptions& options, CallSite at) {
    const InputHandover input = HandOverInput(m, inputFile);
    const int processors = UsableProcessors();
    const bool threadsPay = options.writers != 0 && m.standardOutputIsConsole && input.kind == FileKind::Regular &&
                            input.size >= options.leastInputForThreads && (options.writers > 0 || processors >= 2);
    const std::size_t blockBytes = FileBlockSize(m);
    PieceWriter* made = new (std::nothrow) PieceWriter(m, blockBytes);
    if (made == nullptr) RaiseRuntimeError(m, 7, at);
    PieceWriterHandle writer(made);
    PieceWriter& w = *writer;
    w.cut.input.kind = input.kind;
    w.cut.input.identity = input.identity;
    w.cut.input.handle = DuplicateHandle(input.handle);
    try {
        w.cut.held.reserve(16);
    } catch (const std::bad_alloc&) {
        RaiseRuntimeError(m, 7, at);
    }
    // The bytes the file layer read already are the first block.
    if (input.heldSize > 0 || input.ended) {
        Block* first = TakeBlock(w.cut.pool);
        if (first == nullptr) RaiseRuntimeError(m, 7, at);
        const std::size_t size = std::min(input.heldSize, blockBytes);
        std::memcpy(first->data, input.held, size);
        w.cut.input.in = first;
        w.cut.input.size = size;
        if (input.ended) w.cut.line.inputEnded = true;
    }
    if (w.cut.input.handle < 0) RaiseRuntimeError(m, FileErrorNumber(FileAction::Read, errno), at);
    // An input kept in memory (tmpfs) is read: there, taking its pages in
    // and out of the mapping costs more than the copy it saves.
    using Reading = PieceWriterOptions::InputReading;
    w.cut.input.mapWanted = input.kind == FileKind::Regular && InputMappingOffered() &&
                            (options.input == Reading::Mapped ||
                             (options.input == Reading::AsItPays && !OnMemoryFileSystem(w.cut.input.handle)));
    w.threadsMayPay = threadsPay;
    w.processors = processors;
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
        const InputStep step = LookAtInput(w.cut, w.jobs, ended, error);
        if (step == InputStep::Block) return ended ? -1 : 0;
        if (step == InputStep::Failed) {
            if (error == 7 && w.jobs.async) {
                // No block came back: the writers stop, and it is tried again synchronously.
                if ((failure = ContinueSynchronously(w))) return 0;
                continue;
            }
            failure = PieceFailure{};
            failure.step = PieceFailure::Step::ReadingNext;
            failure.piece = w.lastClosed;
            failure.lines = w.lastClosedLines;
            failure.error = error;
            failure.at = at;
            return 0;
        }
        // Nothing to read yet: the screen is shown meanwhile; a signal ends the wait.
        if (w.m.host.pendingSignal() != 0) return 0;
        Present(w.m, PresentReason::Progress);
    }
}

PieceFailure OpenPiece(PieceWriter& w, const Text& name, int number, CallSite at) {
    if (w.failure) return w.failure;
    if (PieceFailure failure = SettleGiveBack(w)) return failure;
    if (!w.directoryLooked) FindPieceDirectory(w, name, number);
    if (w.threadsMayPay && !w.threadsTried && w.jobs.directoryOpen && w.lastClosed > 0) {
        // The first piece was written by the program: the threads start if
        // it was large enough for their hand-over to pay.
        w.threadsTried = true;
        if (w.writersChosen == 0) w.writersWanted = WritersThatPay(w);
        if (w.firstPieceBytes >= w.leastPiece) StartWriting(w);
    }
    const bool inDirectory = InDirectory(w, name, number);
    if (w.jobs.async && w.synchronousFrom > 0 && number >= w.synchronousFrom)
        if (PieceFailure failure = ContinueSynchronously(w)) return failure;
    if (inDirectory && w.jobs.async && !w.existedAtStart[static_cast<std::size_t>(number)]) {
        if (RoomForWriters(w)) {
            ++w.piecesSinceRoomLook;
            Job& job = StartJob(w.jobs, number, at);
            if (job.state == JobState::Cutting) {
                BeginPiece(w.cut, job);
                return {};
            }
            // A writer gave a job back while the program waited for a slot:
            // this piece and the rest are written synchronously.
            if (PieceFailure failure = SettleGiveBack(w)) return failure;
        } else {
            // Nearly full: from here on each piece is written synchronously.
            if (PieceFailure failure = ContinueSynchronously(w)) return failure;
        }
    }
    if (inDirectory) {
        // Opened as writing synchronously opens it, after every piece before it.
        if (PieceFailure failure = Settled(w, WaitForEarlierJobs(w.jobs, nullptr))) return failure;
        Job& job = StartJob(w.jobs, number, at);
        BeginPiece(w.cut, job);
        if (PieceFailure failure = OpenJobFile(w.jobs, job)) {
            job.state = JobState::Free;
            w.cut.piece = nullptr;
            return Failed(w, failure);
        }
        return {};
    }
    // Looked up by its name: after every piece before it.
    if (PieceFailure failure = Settled(w, WaitForEarlierJobs(w.jobs, nullptr))) return failure;
    if (w.jobs.async)
        if (PieceFailure failure = ContinueSynchronously(w)) return failure;
    OpenTextFile(w.m, name, kPieceFile, FileMode::Output, at);
    const OutputHandover output = TakeOutputFile(w.m, kPieceFile);
    Job& job = StartJob(w.jobs, number, at);
    BeginPiece(w.cut, job);
    job.handle = output.handle;
    job.truncationPending = output.truncationPending;
    return {};
}

PieceFailure CopyLines(PieceWriter& w, int wanted, int& copied, bool& inputEnded, CallSite at) {
    inputEnded = false;
    if (w.failure) return w.failure;
    if (PieceFailure failure = SettleGiveBack(w)) return failure;
    const std::uint64_t bytesBefore = w.cut.pieceBytes;
    Cut cut = CutLines(w.cut, w.jobs, wanted, at);
    if (cut.failure && cut.failure.error == 7 && w.jobs.async) {
        // Memory that could not be had with writers: the writers stop, and
        // the rest is cut again synchronously.
        if (PieceFailure failure = ContinueSynchronously(w)) return failure;
        if (PieceFailure failure = SettleGiveBack(w)) return failure;
        const Cut more = CutLines(w.cut, w.jobs, wanted - cut.lines, at);
        cut.lines += more.lines;
        cut.inputEnded = more.inputEnded;
        cut.failure = more.failure;
    }
    copied += cut.lines;
    inputEnded = cut.inputEnded;
    w.givenSinceRoomLook += w.cut.pieceBytes - bytesBefore;
    // The piece's job (another one when what the writers had was cut again).
    Job& job = *w.cut.piece;
    HandOver(w.jobs, job, w.cut.putEnd, w.cut.pieceBytes - w.cut.heldBytes, at);
    if (cut.failure) return cut.failure;
    if (!w.jobs.async && job.failure) return Failed(w, job.failure);
    return SettleGiveBack(w);
}

PieceFailure ClosePiece(PieceWriter& w, CallSite at) {
    Job& job = *w.cut.piece;
    w.lastClosed = job.number;
    w.lastClosedLines = w.cut.pieceLines;
    if (job.number == 1) w.firstPieceBytes = w.cut.pieceBytes;
    if (w.failure && job.number > w.failure.piece) {
        // After a failure nothing more is written.
        DropEveryJob(w.jobs, &job, w.cut.putEnd);
        w.cut.piece = nullptr;
        return w.failure;
    }
    const PieceFailure failure = CloseJob(w.jobs, job, w.cut.putEnd, w.cut.pieceBytes, w.cut.pieceLines, at);
    w.cut.piece = nullptr;
    if (failure) return Failed(w, failure);
    return SettleGiveBack(w);
}

PieceFailure WaitForPieces(PieceWriter& w) {
    PieceFailure failure = Settled(w, WaitForEarlierJobs(w.jobs, w.cut.piece));
    if (w.cut.piece != nullptr && !failure) {
        Job& job = *w.cut.piece;
        failure = EarlierFailure(failure, Settled(w, WaitForOpenJob(w.jobs, job)));
        if (!w.jobs.async) failure = EarlierFailure(failure, job.failure);
    }
    return failure;
}

PieceFailure FinishPieces(PieceWriter& w, CallSite at) {
    if (w.cut.piece != nullptr) {
        w.cut.piece->leftOpen = true;
        DropHeld(w.cut);
        ClosePiece(w, at);
    }
    const PieceFailure failure = Settled(w, WaitForEarlierJobs(w.jobs, nullptr));
    StopWriters(w.jobs);
    return failure;
}

InputLeftOver BytesLeftAfterCtrlZ(const PieceWriter& w) {
    InputLeftOver left;
    if (!w.cut.endedByCtrlZ || w.cut.input.kind != FileKind::Regular) return left;
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    std::uint64_t size = 0;
    if (!DescribeHandle(w.cut.input.handle, kind, identity, size) || size <= w.cut.ctrlZOffset + 1) return left;
    left.offset = w.cut.ctrlZOffset;
    left.line = w.cut.ctrlZLine;
    left.bytes = size - w.cut.ctrlZOffset - 1;
    return left;
}

const PieceFailure& EarlierFailure(const PieceFailure& a, const PieceFailure& b) {
    if (!a) return b;
    if (!b) return a;
    if (a.piece != b.piece) return a.piece < b.piece ? a : b;
    auto rank = [](PieceFailure::Step step) {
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
    };
    if (rank(a.step) != rank(b.step)) return rank(a.step) < rank(b.step) ? a : b;
    if (a.lines != b.lines) return a.lines < b.lines ? a : b;
    // At the same line, its read comes before its write.
    return b.step == PieceFailure::Step::Reading ? b : a;
}

}  // namespace linechop
