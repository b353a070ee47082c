// Numbered sequential text files over block buffers.
//
// Input: a line ends at a carriage return (a line feed right after it is
// taken with it, also across blocks); a line feed is kept in the line, and so
// is a carriage return that directly follows one; zero bytes are dropped; a
// Ctrl-Z ends the input for good.  The bytes between two of those odd bytes
// are found 16 at a time and copied in one piece.
//
// Output: lines are copied into the block, each followed by a carriage return
// and a line feed; a full block goes out when the next byte comes.  An
// existing file keeps its content until the first block goes out (or until it
// is closed with nothing written): that write is preceded by cutting it.
//
// Copying lines from an input to an output: a run of lines that already end
// in a carriage return and a line feed and hold no other odd byte comes out
// as it went in, so such runs are found 64 bytes at a time and copied from
// block to block whole; any other line is read and written one at a time.
//
// The blocks of a new piece (one made the short way, below) are written by
// the write-behind threads while the program reads on: the next lines are
// scanned while the last ones are written, and several pieces are written at
// once.  The program goes on as though every write succeeds.  Before anything
// can be seen from outside (a frame, the end of the run, a file opened the
// long way) it waits for them; if one failed, what was done since the failing
// block was given is put back: the pieces made after it are removed, the
// screen and the caller's count are those of that moment, and the run ends
// with that write's error, as it would have ended had it waited for each block.
#include "runtime/text_files.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/host/host_files.h"
#include "runtime/plain_lines.h"
#include "runtime/read_ahead.h"
#include "runtime/run_end.h"
#include "runtime/write_behind.h"

namespace linechop {
namespace {

constexpr std::size_t kScreenBytes = static_cast<std::size_t>(kRows) * kColumns * 2;

// A block given to the write-behind threads and not yet known to be written.
struct PendingWrite {
    std::uint64_t job = 0;
    CallSite at;  // the call that would have reported its failure
    // What the program had shown and counted when it gave the block: put
    // back if the block fails.
    std::array<std::uint8_t, kScreenBytes> page{};
    ConsoleState console;
    bool deferredPending = false;
    int* copiedCounter = nullptr;
    int copiedValue = 0;
};

// A file made while blocks were being written behind: made after a block
// that fails, it must go.
struct CreatedFile {
    std::uint64_t afterJob = 0;  // the last job given when it was made
    std::string path;
};

// A new output file made ahead, for the program to open later.
struct PreparedFile {
    std::uint64_t job = 0;  // the job that makes it
    Text name;              // as the program will name it
    std::string path;
};

}  // namespace

struct BackgroundWrites {
    explicit BackgroundWrites(int lanes) : writer(lanes) {}
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;
    ~BackgroundWrites();
    WriteBehind writer;
    int writerLanes = 0;                // the lanes that write blocks: the first ones
    int makerLane = -1;                 // the lane that makes files ahead; -1: none
    std::size_t blockBytes = 0;         // the size of every block it carries
    std::size_t blockLimit = 0;         // blocks out at most, so that memory stays small
    // In the order given; the entries done with are kept for the next blocks.
    std::deque<std::unique_ptr<PendingWrite>> pending;
    std::vector<std::unique_ptr<PendingWrite>> spareEntries;
    std::vector<CreatedFile> created;
    std::deque<PreparedFile> prepared;  // in the order they will be opened
    std::uint64_t lastGiven = 0;
    std::size_t givenSinceRoomLook = 0;  // bytes given since the free space was looked at
    std::size_t givenAllowed = 0;        // bytes that may be given before the next look
    int* copiedCounter = nullptr;        // CopyTextLines's count while it runs
};

FileTable::FileTable() = default;
FileTable::~FileTable() = default;

namespace {
void ForgetPreparedFiles(BackgroundWrites& background, DirectoryListing* listing);
}  // namespace

BackgroundWrites::~BackgroundWrites() { ForgetPreparedFiles(*this, nullptr); }

namespace {

constexpr std::size_t kDefaultBlockSize = 256 * 1024;
constexpr int kMostWriters = 5;  // lanes: four that write and one that makes files ahead
// New pieces made ahead by a thread of their own, when there are two lanes or more.
constexpr std::size_t kFilesMadeAhead = 3;
// Descriptors the process may have before files are held open ahead.
constexpr rlim_t kLeastOpenFilesToMakeAhead = 64;
// Handing a block to another thread costs some microseconds: smaller blocks
// are read and written by the program itself.
constexpr std::size_t kLeastBlockBehind = 16 * 1024;
constexpr std::size_t kPageSize = 4096;
constexpr int kLastFileNumber = 255;

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kLineEnd[2] = {kCarriageReturn, kLineFeed};

FileRecord* Find(Machine& m, int number) {
    auto it = m.files.open.find(number);
    return it == m.files.open.end() ? nullptr : it->second.get();
}

bool IsOpenElsewhere(Machine& m, const FileIdentity& identity) {
    for (auto& [number, record] : m.files.open) {
        if (!record->identityKnown) {
            struct stat info {};
            if (::fstat(record->handle, &info) == 0) {
                record->device = static_cast<std::uint64_t>(info.st_dev);
                record->inode = static_cast<std::uint64_t>(info.st_ino);
            }
            record->identityKnown = true;
        }
        if (record->device == identity.device && record->inode == identity.inode) return true;
    }
    return false;
}

// The part of a name before its last component: up to the last separator, or
// the drive alone ("C:NOTES.TXT").
std::size_t LastComponentStart(const Text& name) {
    std::size_t separator = name.find_last_of("\\/");
    if (separator != Text::npos) return separator + 1;
    return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

// The block size of the files opened now, and the bytes such a block takes: whole pages.
std::size_t BlockSize(const Machine& m) { return m.files.blockSize != 0 ? m.files.blockSize : kDefaultBlockSize; }
std::size_t AllocatedBlockBytes(const Machine& m) { return (BlockSize(m) + kPageSize - 1) / kPageSize * kPageSize; }

Block NewBlock(std::size_t allocated) {
    return Block(static_cast<std::uint8_t*>(std::aligned_alloc(kPageSize, allocated)));
}

// ---- blocks written behind the program ----

// Threads to write behind: those asked for, or as many as the processors the
// run may use leave to spare beside its own.
int LanesWanted(const Machine& m) {
    if (m.files.writers >= 0) return m.files.writers;
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    return std::clamp(processors - 1, 0, kMostWriters);
}

// The write-behind threads for blocks of this size, started the first time;
// none when blocks are to be written in turn.
BackgroundWrites* WriteBehindFor(Machine& m, std::size_t allocated) {
    // A redirected output shows every step as it happens: nothing goes ahead of it.
    if (!m.standardOutputIsConsole || allocated < kLeastBlockBehind) return nullptr;
    if (!m.files.background) {
        const int wanted = LanesWanted(m);
        if (wanted <= 0) return nullptr;
        auto background = std::make_unique<BackgroundWrites>(wanted);
        if (background->writer.lanes() == 0) {
            m.files.writers = 0;  // the system gives no threads: in turn from now on
            return nullptr;
        }
        background->blockBytes = allocated;
        const int lanes = background->writer.lanes();
        rlimit files{};
        const bool manyFiles = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= kLeastOpenFilesToMakeAhead;
        background->makerLane = lanes >= 2 && manyFiles ? lanes - 1 : -1;
        background->writerLanes = background->makerLane >= 0 ? lanes - 1 : lanes;
        background->blockLimit = static_cast<std::size_t>(background->writerLanes) + 2;
        m.files.background = std::move(background);
    }
    BackgroundWrites* background = m.files.background.get();
    return background->blockBytes == allocated ? background : nullptr;
}

// A block of this size: one back from the write-behind threads (with as
// many out as memory allows, it waits for one), or a new one; empty when
// there is no memory for it.
Block AvailableBlock(Machine& m, std::size_t allocated) {
    BackgroundWrites* background = m.files.background.get();
    Block block;
    if (background != nullptr && background->blockBytes == allocated)
        block = background->writer.takeBlock(background->blockLimit);
    return block ? std::move(block) : NewBlock(allocated);
}

// Room enough on the file's file system that the blocks out cannot take
// space that a block given before them would have had; the file system is
// looked at again once half the room beyond that is given.
bool RoomToWriteBehind(BackgroundWrites& background, int handle) {
    if (background.givenSinceRoomLook < background.givenAllowed) return true;
    struct statvfs system {};
    if (::fstatvfs(handle, &system) != 0) return false;
    const unsigned long long room = static_cast<unsigned long long>(system.f_bavail) * system.f_frsize;
    const unsigned long long needed = 2 * (background.blockLimit + 2) * background.blockBytes + (4ull << 20);
    background.givenSinceRoomLook = 0;
    background.givenAllowed = room > needed ? static_cast<std::size_t>((room - needed) / 2) : 0;
    return room >= needed;
}

// What a job takes of the room: its bytes, and some for the file system's own.
constexpr std::size_t kRoomPerJob = 4096;

[[noreturn]] void PutBackFailedWrite(Machine& m, BackgroundWrites& background, WriteFailure failure);

// The oldest pending write, or all of them, written well.
void ForgetPendingWrite(BackgroundWrites& background) {
    background.spareEntries.push_back(std::move(background.pending.front()));
    background.pending.pop_front();
}

void ForgetPendingWrites(BackgroundWrites& background) {
    while (!background.pending.empty()) ForgetPendingWrite(background);
}

// Forgets the blocks written well; a failure found ends the run.
void ReapWrites(Machine& m, BackgroundWrites& background) {
    const WriteProgress progress = background.writer.progress();
    while (!background.pending.empty() && background.pending.front()->job <= progress.doneWellThrough)
        ForgetPendingWrite(background);
    if (progress.failure.job != 0) {
        // Once every job is done: a job given before may fail still, and the
        // first failure is the one that counts.
        PutBackFailedWrite(m, background, background.writer.finish());
    }
    if (background.pending.empty()) background.created.clear();
}

// Gives the record's block, with what it holds, to its lane; the record is
// left without a block.  With close, the job lets the descriptor go.
void GiveBlock(Machine& m, BackgroundWrites& background, FileRecord& r, bool close, const CallSite& at) {
    std::unique_ptr<PendingWrite> entry;
    if (background.spareEntries.empty()) {
        entry = std::make_unique<PendingWrite>();
    } else {
        entry = std::move(background.spareEntries.back());
        background.spareEntries.pop_back();
    }
    entry->at = at;
    std::memcpy(entry->page.data(), m.screen.memory.data(), kScreenBytes);
    entry->console = m.console;
    entry->deferredPending = m.deferred.pending;
    entry->copiedCounter = background.copiedCounter;
    entry->copiedValue = background.copiedCounter != nullptr ? *background.copiedCounter : 0;
    background.givenSinceRoomLook += r.position + kRoomPerJob;
    entry->job = background.writer.give(r.lane, r.handle, std::move(r.buffer), r.position, close);
    background.lastGiven = entry->job;
    r.position = 0;
    background.pending.push_back(std::move(entry));
}

// A failed block: the run ends as it would have when the block was given.
// The pieces made since go (the failing one stays, with what it took), and
// the screen and the count are put back.
void PutBackFailedWrite(Machine& m, BackgroundWrites& background, WriteFailure failure) {
    auto failed = std::find_if(background.pending.begin(), background.pending.end(),
                               [&](const auto& entry) { return entry->job == failure.job; });
    if (failed == background.pending.end()) std::abort();  // every job given has its entry until done well
    const PendingWrite& entry = **failed;
    auto madeSince = [&](const std::string& path) {
        for (const CreatedFile& made : background.created)
            if (made.afterJob >= entry.job && made.path == path) return true;
        return false;
    };
    for (auto it = m.files.open.begin(); it != m.files.open.end();) {
        const FileRecord& r = *it->second;
        const bool drop = r.mode == FileMode::Output && (r.lane >= 0 || madeSince(r.fullName));
        it = drop ? m.files.open.erase(it) : std::next(it);  // nothing more is written to it
    }
    for (const CreatedFile& made : background.created)
        if (made.afterJob >= entry.job) ::unlink(made.path.c_str());
    ForgetPreparedFiles(background, nullptr);
    std::memcpy(m.screen.memory.data(), entry.page.data(), kScreenBytes);
    m.console = entry.console;
    m.deferred.pending = entry.deferredPending;
    if (entry.copiedCounter != nullptr) *entry.copiedCounter = entry.copiedValue;
    const CallSite at = entry.at;
    // The threads go with their failure: whatever comes next starts afresh.
    m.files.background.reset();
    RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, failure.error), at);
}

std::unique_ptr<FileRecord> MakeRecord(Machine& m, int handle, FileMode mode, const CallSite& at) {
    auto record = std::make_unique<FileRecord>();
    record->handle = handle;
    record->mode = mode;
    const std::size_t allocated = AllocatedBlockBytes(m);
    if (m.files.spareBlock && m.files.spareBlockSize == allocated) {
        record->buffer = std::move(m.files.spareBlock);
    } else {
        record->buffer = AvailableBlock(m, allocated);
        if (!record->buffer) RaiseRuntimeError(m, 7, at);  // the record lets the descriptor go
    }
    record->allocated = allocated;
    record->bufferSize = BlockSize(m);
    return record;
}

// The host path of name when it is a new file of the directory the last
// output file was opened in, to be made the short way: the name differs from
// that file's only in its last component, which the name rules accept and
// which no entry of the directory matches, as its listing says.  A file to
// be made ahead takes the listing as it was last seen: the changes since are
// looked at before that file is used.
enum class ListingLook : std::uint8_t { Now, AsLastSeen };

bool ShortWayPath(Machine& m, const Text& name, std::string& path, ListingLook look = ListingLook::Now) {
    const RecentDirectory& recent = m.files.recentDirectory;
    if (!recent.valid) return false;
    if (name.find('\0') != Text::npos || (name.size() >= 5 && name[4] == ':')) return false;  // a device, maybe
    const std::size_t start = LastComponentStart(name);
    if (name.compare(0, start, recent.prefix) != 0 || start != recent.prefix.size()) return false;
    // The last component alone, from the root: the name rules without a look
    // at any directory.
    std::string fromRoot(1, '\\');
    fromRoot.append(name, start, Text::npos);
    const DosName last = ParseDosName(fromRoot);
    if (last.problem != NameProblem::None || last.namesDirectory || last.components.size() != 1) return false;
    const std::string& component = last.components.front();
    const std::size_t parentLength = recent.hostPath == "/" ? 0 : recent.hostPath.size();
    if (parentLength + 1 + component.size() >= PATH_MAX) return false;
    const bool noMatch = look == ListingLook::Now ? ListingHasNoMatch(m.files.listing, recent.hostPath, component)
                                                  : ListingHadNoMatch(m.files.listing, recent.hostPath, component);
    if (!noMatch) return false;
    path.assign(recent.hostPath, 0, parentLength);
    path.push_back('/');
    path.append(component);
    return true;
}

// Waits for the blocks out; from now on every open output file is written in turn.
void WriteEveryOutputInTurn(Machine& m) {
    SettleWrites(m);
    for (auto& entry : m.files.open) entry.second->lane = -1;
}

// The files made ahead and not opened are removed again: without them
// they would not exist.
void ForgetPreparedFiles(BackgroundWrites& background, DirectoryListing* listing) {
    for (const PreparedFile& prepared : background.prepared) {
        int error = 0;
        const int handle = background.writer.made(prepared.job, error);
        if (handle >= 0) {
            CloseHandle(handle);
            ::unlink(prepared.path.c_str());
        } else if (listing != nullptr) {
            NoteNotCreated(*listing, prepared.path);
        }
    }
    background.prepared.clear();
}

void ForgetPreparedFiles(Machine& m) {
    if (m.files.background) ForgetPreparedFiles(*m.files.background, &m.files.listing);
}

// The descriptor of the file made ahead under this name, next in line; -1
// when there is none (the ones made for other names then go) or its making
// failed: the file is then made now, as it would have been without it.
int TakePreparedFile(Machine& m, const Text& name, std::string& path) {
    BackgroundWrites* background = m.files.background.get();
    if (background == nullptr || background->prepared.empty()) return -1;
    if (background->prepared.front().name != name) {
        ForgetPreparedFiles(m);
        return -1;
    }
    const PreparedFile prepared = std::move(background->prepared.front());
    background->prepared.pop_front();
    int error = 0;
    const int handle = background->writer.made(prepared.job, error);
    if (handle < 0) {
        NoteNotCreated(m.files.listing, prepared.path);
        return -1;
    }
    // A file of the same name in other letters may have come since: then the
    // one made ahead goes, and the name is looked up as it would have been.
    if (!ListingShowsOnlyOwn(m.files.listing, prepared.path)) {
        CloseHandle(handle);
        ::unlink(prepared.path.c_str());
        ForgetPreparedFiles(m);
        return -1;
    }
    path = prepared.path;
    return handle;
}

// An output file that does not exist yet, in the directory the last output
// file was opened in (the pieces of a split, one after the other), made with
// the one system call that creates it, or made ahead (PrepareOutputFile).
// False, with nothing done, when the short way does not apply or the system
// does not make the file: the long way then decides, and reports what fails.
bool CreateInRecentDirectory(Machine& m, const Text& name, int number, const CallSite& at) {
    if (number < 1 || number > kLastFileNumber || m.files.open.count(number) != 0) return false;
    // A block found failed ends the run before another piece is made.
    if (m.files.background) ReapWrites(m, *m.files.background);
    std::string path;
    int handle = TakePreparedFile(m, name, path);  // the listing took it in when it was asked for
    if (handle < 0) {
        if (!ShortWayPath(m, name, path)) return false;
        handle = CreateForWriting(path).handle;
        if (handle < 0) return false;
        NoteCreated(m.files.listing, path);
    }
    // Made while blocks may be out: removed if one of them fails.
    if (m.files.background) m.files.background->created.push_back({m.files.background->lastGiven, path});
    BackgroundWrites* background = WriteBehindFor(m, AllocatedBlockBytes(m));
    auto record = MakeRecord(m, handle, FileMode::Output, at);
    record->fullName = std::move(path);
    record->identityKnown = false;  // asked for when another file is opened for output
    const bool alone = std::none_of(m.files.open.begin(), m.files.open.end(),
                                    [](const auto& entry) { return entry.second->mode == FileMode::Output; });
    if (background != nullptr && alone && RoomToWriteBehind(*background, record->handle))
        record->lane = background->writer.idlestLane(background->writerLanes);
    const bool inTurn = record->lane < 0;
    m.files.open.emplace(number, std::move(record));
    // Written in turn: after every block given before it, and with any other
    // output file written in turn too, so that no block of one goes out
    // behind while the other writes.
    if (inTurn) WriteEveryOutputInTurn(m);
    return true;
}

// ---- input ----

// A regular input's blocks are read ahead, by the read-ahead thread, when
// the machine has a processor to spare; one input at a time.
constexpr int kBlocksReadAhead = 2;

void StartReadingAhead(Machine& m, FileRecord& r) {
    if (LanesWanted(m) <= 0 || r.allocated < kLeastBlockBehind) return;
    if (!m.files.readAhead) m.files.readAhead = std::make_unique<ReadAhead>();
    ReadAhead& reader = *m.files.readAhead;
    if (!reader.running() || reader.started()) return;
    std::vector<Block> blocks;
    for (int k = 0; k < kBlocksReadAhead; ++k) {
        blocks.push_back(NewBlock(r.allocated));
        if (!blocks.back()) return;
    }
    reader.start(r.handle, r.bufferSize, std::move(blocks));
    r.readingAhead = true;
}

// Stops the reading ahead; what was read and not taken is let go.
void StopReadingAhead(Machine& m, FileRecord& r) {
    if (!r.readingAhead) return;
    m.files.readAhead->stop();
    r.readingAhead = false;
}

// The next block, as read() gives it: read ahead, or read now.
long ReadBlock(Machine& m, FileRecord& r, int& error) {
    if (!r.readingAhead) {
        const long n = ReadSome(r.handle, r.buffer.get(), r.bufferSize);
        error = n < 0 ? errno : 0;
        return n;
    }
    ReadAhead& reader = *m.files.readAhead;
    Block block;
    const long n = reader.next(block, error);
    std::swap(block, r.buffer);
    if (n > 0) reader.recycle(std::move(block));
    else StopReadingAhead(m, r);  // nothing comes after the end or a failure
    return n;
}

// Reads the next block; false at the end of the file.
bool Refill(Machine& m, FileRecord& r, const CallSite& at) {
    int error = 0;
    long n = ReadBlock(m, r, error);
    if (n < 0) {
        CheckSignals(m);  // a read cut short by a terminating signal ends the run on it
        RaiseRuntimeError(m, FileErrorNumber(FileAction::Read, error), at);
    }
    r.byteCount = static_cast<std::size_t>(n);
    r.position = 0;
    CheckSignals(m);
    return n > 0;
}

// HaveByte's end of the block: refill; the physical end clears the flag.
[[gnu::noinline]] bool RefillForByte(Machine& m, FileRecord& r, const CallSite& at) {
    if (!Refill(m, r, at)) {
        r.moreInput = false;
        return false;
    }
    if (r.buffer.get()[0] == kCtrlZ) {
        r.moreInput = false;
        return false;
    }
    return true;
}

// True when a byte can be read at position; the end of the input (the
// physical end, or a Ctrl-Z, which stays where it is) clears the flag for good.
inline bool HaveByte(Machine& m, FileRecord& r, const CallSite& at) {
    if (!r.moreInput) return false;
    if (r.position == r.byteCount) return RefillForByte(m, r, at);
    if (r.buffer.get()[r.position] == kCtrlZ) {
        r.moreInput = false;
        return false;
    }
    return true;
}

// The bytes a line is not simply cut at: zero, line feed, carriage return, Ctrl-Z.
constexpr bool IsOddByte(std::uint8_t byte) {
    return byte == 0 || byte == kLineFeed || byte == kCarriageReturn || byte == kCtrlZ;
}

#if defined(__SSE2__)
// The odd bytes among 16, as one bit each.
inline __m128i OddBytes(__m128i bytes) {
    const __m128i zero = _mm_setzero_si128(), lineFeed = _mm_set1_epi8(kLineFeed),
                  carriageReturn = _mm_set1_epi8(kCarriageReturn), ctrlZ = _mm_set1_epi8(kCtrlZ);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, lineFeed)),
                        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn), _mm_cmpeq_epi8(bytes, ctrlZ)));
}
#endif

// The first odd byte in [from, end), or end.
const std::uint8_t* FindOddByte(const std::uint8_t* from, const std::uint8_t* end) {
#if defined(__SSE2__)
    while (end - from >= 32) {
        __m128i first = OddBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        __m128i second = OddBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)));
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0) {
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(first)) |
                        static_cast<unsigned>(_mm_movemask_epi8(second)) << 16;
            return from + __builtin_ctz(mask);
        }
        from += 32;
    }
    if (end - from >= 16) {
        if (int mask = _mm_movemask_epi8(OddBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)))))
            return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#endif
    while (from < end && !IsOddByte(*from)) ++from;
    return from;
}

void Append(Machine& m, Text& line, const std::uint8_t* bytes, std::size_t count, const CallSite& at) {
    if (line.size() + count > static_cast<std::size_t>(kTextLimit)) RaiseRuntimeError(m, 5, at);
    try {
        line.append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
        RaiseRuntimeError(m, 14, at);
    }
}

// After a carriage return that ends a line: a line feed right after it
// belongs to it.
void TakeLineFeed(Machine& m, FileRecord& r, const CallSite& at) {
    if (HaveByte(m, r, at) && r.buffer.get()[r.position] == kLineFeed) ++r.position;
}

// ---- output ----

// Cuts a file still waiting for it, then writes what the block holds.
int WriteOut(FileRecord& r) {
    if (r.truncationPending) {
        if (int error = CutToEmpty(r.handle)) return error;
        r.truncationPending = false;
    }
    std::size_t held = r.position;
    r.position = 0;
    return held == 0 ? 0 : WriteEverything(r.handle, r.buffer.get(), held);
}

// Writes out, closes and forgets the file; the errno of the first failure.
int CloseRecord(Machine& m, int number, const CallSite& at) {
    auto it = m.files.open.find(number);
    FileRecord& r = *it->second;
    StopReadingAhead(m, r);
    if (r.mode == FileMode::Output && r.lane >= 0) {
        // The last block and the close go behind the program too.
        ReapWrites(m, *m.files.background);
        GiveBlock(m, *m.files.background, r, true, at);
        r.handle = -1;
        m.files.open.erase(it);
        return 0;
    }
    int error = r.mode == FileMode::Output ? WriteOut(r) : 0;
    int closeError = CloseHandle(r.handle);
    r.handle = -1;
    if (error == 0 && r.mode == FileMode::Output) error = closeError;
    m.files.spareBlock = std::move(r.buffer);
    m.files.spareBlockSize = r.allocated;
    m.files.open.erase(it);
    return error;
}

// A block that could not be written: the file is closed and the run ends.
[[noreturn]] void FailWrite(Machine& m, int number, int error, const CallSite& at) {
    auto it = m.files.open.find(number);
    CloseHandle(it->second->handle);
    it->second->handle = -1;
    m.files.open.erase(it);
    RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, error), at);
}

// No look for signals here: a block often ends inside a line, and a run
// ended there would leave the line cut in the file.
void WriteBlock(Machine& m, int number, FileRecord& r, const CallSite& at) {
    if (r.lane >= 0) {
        BackgroundWrites& background = *m.files.background;
        ReapWrites(m, background);
        if (RoomToWriteBehind(background, r.handle)) {
            GiveBlock(m, background, r, false, at);
            r.buffer = AvailableBlock(m, r.allocated);
            if (!r.buffer) RaiseRuntimeError(m, 7, at);
            return;
        }
        // The disk is nearly full: from here on each block is written in
        // turn, so that it fails where it would have failed.
        SettleWrites(m);
        r.lane = -1;
    }
    if (int error = WriteOut(r)) FailWrite(m, number, error, at);
}

void Put(Machine& m, int number, FileRecord& r, const std::uint8_t* bytes, std::size_t count, const CallSite& at) {
    while (count > 0) {
        if (r.position == r.bufferSize) WriteBlock(m, number, r, at);
        std::size_t room = std::min(count, r.bufferSize - r.position);
        std::memcpy(r.buffer.get() + r.position, bytes, room);
        r.position += room;
        bytes += room;
        count -= room;
    }
}

}  // namespace

FileRecord::~FileRecord() {
    if (handle >= 0) CloseHandle(handle);
}

void OpenTextFile(Machine& m, const Text& name, int number, FileMode mode, CallSite at) {
    if (name.empty()) RaiseRuntimeError(m, 52, at);
    bool input = mode == FileMode::Input;
    if (!input && CreateInRecentDirectory(m, name, number, at)) return;
    // The long way may find, cut or make any file: the files made ahead go,
    // and the blocks given before are written first.
    ForgetPreparedFiles(m);
    SettleWrites(m);
    DosName parsed = ParseDosName(name);
    if (parsed.problem != NameProblem::None) RaiseRuntimeError(m, NameErrorNumber(parsed.problem), at);
    if (number < 1 || number > kLastFileNumber) RaiseRuntimeError(m, 52, at);
    if (m.files.open.count(number) != 0) RaiseRuntimeError(m, 55, at);

    FileAction action = input ? FileAction::OpenInput : FileAction::OpenOutput;
    HostPath located = LocateDosName(parsed, &m.files.listing);
    if (!input && located.presence == Presence::Found) {
        FileKind kind = FileKind::Other;
        FileIdentity identity;
        if (StatPath(located.path, kind, identity) && IsOpenElsewhere(m, identity)) RaiseRuntimeError(m, 55, at);
    }
    switch (located.presence) {
        case Presence::DirectoryMissing: RaiseRuntimeError(m, 76, at);
        case Presence::LookupFailed: RaiseRuntimeError(m, FileErrorNumber(action, located.systemError), at);
        case Presence::Missing:
            if (input) RaiseRuntimeError(m, 53, at);
            break;
        case Presence::Found: break;
    }

    OpenedFile opened = input ? OpenForReading(located.path) : OpenForWriting(located.path);
    if (opened.handle < 0) {
        if (opened.systemError == EINTR) CheckSignals(m);  // a FIFO's open waited for a reader
        RaiseRuntimeError(m, FileErrorNumber(action, opened.systemError), at);
    }
    if (located.presence == Presence::Missing) NoteCreated(m.files.listing, located.path);
    int refusal = 0;
    if (opened.kind == FileKind::Directory) refusal = input ? 53 : 75;
    else if (!input && IsOpenElsewhere(m, opened.identity)) refusal = 55;  // it changed since the look
    if (refusal != 0) {
        FileRecord holder;  // lets the descriptor go
        holder.handle = opened.handle;
        RaiseRuntimeError(m, refusal, at);
    }

    auto record = MakeRecord(m, opened.handle, mode, at);
    record->characterDevice = opened.kind == FileKind::CharacterDevice;
    record->truncationPending = !input && opened.kind == FileKind::Regular && opened.size > 0;
    record->fullName = located.path;
    record->device = opened.identity.device;
    record->inode = opened.identity.inode;
    if (input && opened.kind == FileKind::Fifo) {
        // No writer: nothing could ever be read, and waiting for one could
        // last for ever.  What a writer has sent already is the first block.
        long got = 0;
        int error = StartReadingFifo(record->handle, record->buffer.get(), record->bufferSize, got);
        if (error == EINTR) CheckSignals(m);
        if (error != 0) RaiseRuntimeError(m, FileErrorNumber(action, error), at);
        record->byteCount = static_cast<std::size_t>(got);
    }
    if (input && opened.kind == FileKind::Regular) StartReadingAhead(m, *record);
    if (!input) {
        // It is written in turn: so is any other output file from now on.
        WriteEveryOutputInTurn(m);
        // The next output file of the same directory can be made the short way.
        std::size_t start = LastComponentStart(name);
        m.files.recentDirectory.prefix = name.substr(0, start);
        m.files.recentDirectory.hostPath = located.path.substr(0, std::max<std::size_t>(1, located.path.rfind('/')));
        m.files.recentDirectory.valid = true;
    }
    m.files.open.emplace(number, std::move(record));
}

void ReadTextLine(Machine& m, int number, Text& line, CallSite at) {
    FileRecord* record = Find(m, number);
    if (record == nullptr) RaiseRuntimeError(m, 52, at);
    FileRecord& r = *record;
    if (r.mode == FileMode::Output) RaiseRuntimeError(m, 62, at);
    if (!HaveByte(m, r, at)) RaiseRuntimeError(m, 62, at);

    line.clear();
    bool afterLineFeed = false;  // the byte just taken was a line feed of this line
    while (HaveByte(m, r, at)) {
        const std::uint8_t* block = r.buffer.get();
        if (!afterLineFeed) {
            const std::uint8_t* start = block + r.position;
            const std::uint8_t* odd = FindOddByte(start, block + r.byteCount);
            Append(m, line, start, static_cast<std::size_t>(odd - start), at);
            r.position = static_cast<std::size_t>(odd - block);
            if (r.position == r.byteCount) continue;
        }
        std::uint8_t byte = block[r.position];
        if (byte == kCtrlZ) {  // it stays unread: nothing behind it is ever read
            r.moreInput = false;
            return;
        }
        ++r.position;
        switch (byte) {
            case kCarriageReturn:
                if (!afterLineFeed) {
                    TakeLineFeed(m, r, at);
                    return;
                }
                Append(m, line, &byte, 1, at);
                afterLineFeed = false;
                break;
            case kLineFeed:
                Append(m, line, &byte, 1, at);
                afterLineFeed = true;
                break;
            case 0:
                afterLineFeed = false;
                break;
            default:
                Append(m, line, &byte, 1, at);
                afterLineFeed = false;
                break;
        }
    }
}

int AtEndOfFile(Machine& m, int number, CallSite at) {
    FileRecord* record = Find(m, number);
    if (record == nullptr) RaiseRuntimeError(m, 52, at);
    if (record->mode == FileMode::Output) RaiseRuntimeError(m, 54, at);
    return HaveByte(m, *record, at) ? 0 : -1;
}

void WriteTextLine(Machine& m, int number, const Text& text, CallSite at) {
    FileRecord* record = Find(m, number);
    if (record == nullptr) RaiseRuntimeError(m, 52, at);
    FileRecord& r = *record;
    if (r.mode == FileMode::Input) RaiseRuntimeError(m, 54, at);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    bool blockWritten = r.characterDevice;
    if (r.bufferSize - r.position >= text.size() + 2) {
        std::uint8_t* into = r.buffer.get() + r.position;
        std::memcpy(into, bytes, text.size());
        std::memcpy(into + text.size(), kLineEnd, 2);
        r.position += text.size() + 2;
    } else {
        Put(m, number, r, bytes, text.size(), at);
        Put(m, number, r, kLineEnd, 2, at);
        blockWritten = true;
    }
    r.column = 0;
    if (r.characterDevice) WriteBlock(m, number, r, at);
    // A block went out: a signal noted meanwhile ends the run here, with the
    // line whole in the file.
    if (blockWritten) CheckSignals(m);
}

void CopyTextLines(Machine& m, int from, int to, int count, Text& line, int& copied, CallSite at) {
    // A block found failed puts the caller's count back to what it was when
    // the block was given.
    if (m.files.background) m.files.background->copiedCounter = &copied;
    // Looked up again at the end: a failure put back meanwhile drops the threads.
    struct Forget {
        Machine& m;
        ~Forget() {
            if (m.files.background) m.files.background->copiedCounter = nullptr;
        }
    } forget{m};
    for (int done = 0; done < count;) {
        if (AtEndOfFile(m, from, at)) return;
        FileRecord& in = *Find(m, from);
        FileRecord* out = Find(m, to);
        if (out != nullptr && out->mode == FileMode::Output && !out->characterDevice) {
            // Plain lines that are all in the input's block and fit in the
            // output's: reading and writing them one by one would move the
            // same bytes and call on the system for nothing.
            const std::uint8_t* start = in.buffer.get() + in.position;
            const std::size_t room = std::min(in.byteCount - in.position, out->bufferSize - out->position);
            const PlainRun run =
                ScanPlainLines(start, room, static_cast<std::size_t>(count - done), out->buffer.get() + out->position);
            if (run.lines > 0) {
                try {
                    line.assign(reinterpret_cast<const char*>(start + run.lastStart), run.bytes - run.lastStart - 2);
                } catch (const std::bad_alloc&) {
                    RaiseRuntimeError(m, 14, at);
                }
                out->position += run.bytes;
                out->column = 0;
                in.position += run.bytes;
                done += static_cast<int>(run.lines);
                copied += static_cast<int>(run.lines);
                continue;
            }
        }
        ReadTextLine(m, from, line, at);
        WriteTextLine(m, to, line, at);
        ++done;
        ++copied;
    }
}

bool PrepareOutputFile(Machine& m, const Text& name) {
    BackgroundWrites* background = m.files.background.get();
    if (background == nullptr || background->makerLane < 0) return false;
    auto& prepared = background->prepared;
    const bool known = std::any_of(prepared.begin(), prepared.end(), [&](const PreparedFile& p) { return p.name == name; });
    if (!known) {
        if (prepared.size() >= kFilesMadeAhead) return false;
        std::string path;
        if (!ShortWayPath(m, name, path, ListingLook::AsLastSeen)) return false;
        NoteCreated(m.files.listing, path);  // so that its making does not look like a change from outside
        const std::uint64_t job = background->writer.giveMake(background->makerLane, path);
        prepared.push_back({job, name, std::move(path)});
    }
    return prepared.size() < kFilesMadeAhead;
}

int PreparedOutputFiles(const Machine& m) {
    return m.files.background ? static_cast<int>(m.files.background->prepared.size()) : 0;
}

void SettleWrites(Machine& m) {
    BackgroundWrites* background = m.files.background.get();
    if (background == nullptr || background->pending.empty()) return;
    if (WriteFailure failure = background->writer.finish(); failure.job != 0)
        PutBackFailedWrite(m, *background, failure);
    ForgetPendingWrites(*background);
    background->created.clear();
}

void CloseFile(Machine& m, std::initializer_list<int> numbers, CallSite at) {
    if (numbers.size() == 0) CloseAllFiles(m, at);
    for (int number : numbers) {
        if (m.files.open.count(number) == 0) continue;
        if (int error = CloseRecord(m, number, at)) RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, error), at);
    }
}

void CloseAllFiles(Machine& m, CallSite at) {
    ForgetPreparedFiles(m);
    WriteEveryOutputInTurn(m);  // the rest is written now
    int firstError = 0;
    while (!m.files.open.empty()) {
        int error = CloseRecord(m, m.files.open.begin()->first, at);
        if (firstError == 0) firstError = error;
    }
    if (firstError != 0) RaiseRuntimeError(m, FileErrorNumber(FileAction::Write, firstError), at);
}

}  // namespace linechop
