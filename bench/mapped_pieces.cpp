// The split read through a window of memory: a reference for
// bench/cpu_floor.py, beside bench/floor.c and bench/stretches.cpp.  Like
// them it takes only an input whose lines end in CR LF and writes the same
// pieces.
//
// The program's thread maps a window of the input (WINDOW_MIB, 8 by
// default), moved along it in four chunks, and counts the line feeds in the
// mapping.  WRITERS threads each take the next piece and write it straight
// from the mapping with write(), so that each byte is copied once, by the
// kernel, into its piece; a piece longer than a chunk is written a chunk or
// more at a time as the scan passes.  The writer that passes the end of a
// chunk gives its pages back (MADV_DONTNEED on one mapping of the whole
// input), and the scan moves the window on only past chunks given back, so
// that no more than the window of the input is ever resident.  Each chunk's pages are mapped in one call
// (MADV_POPULATE_READ) as the scan comes to it, in place of a fault every
// few pages.  Pieces are unnamed files (O_TMPFILE) linked
// under their names in order once complete, as linechop does.  With
// WRITERS 0 the program's thread writes each piece itself.  Threads that
// wait sleep on condition variables.
//
// MAPPED_PIECES_MAPPING, words separated by commas, maps the window in other
// ways, to compare them:
//   unmap       each chunk mapped on its own (mmap) and unmapped behind the
//               writers (munmap), in place of MADV_DONTNEED
//   scan        the chunks given back by the scan when it needs their room,
//               not by the writers as they pass them
//   fault       the pages mapped by the faults of the scan's reads, not in
//               one call per chunk (with unmap: MAP_POPULATE or not)
//   sequential  MADV_SEQUENTIAL on the mapping
//   willneed    MADV_WILLNEED on each chunk as the scan comes to it
//   hugepage    MADV_HUGEPAGE on the mapping (2 MiB aligned in the input)
//
//   mapped_pieces INPUT BASE LINES WRITERS [WINDOW_MIB]   BASE001.OUT, ... (at most 999)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kHighestPiece = 999;
// Pieces taken but not yet named, at most: their files stay open until they
// are named, and a table of open files that grows while threads share it
// costs the kernel a wait for every thread (tens of milliseconds).
constexpr std::size_t kMostUnnamed = 32;
constexpr long long kChunksPerWindow = 4;
constexpr long long kScanStep = 64 * 1024;           // bytes counted between looks at the window
constexpr long long kAlignment = 2LL * 1024 * 1024;  // a huge page
// Bytes per write() at most.  Larger writes into a file on ext4 get larger
// folios, whose allocation here (a virtual machine) is mostly the pages'
// initialisation: pieces of 4.3 MB took 2.1 to 2.7 s of CPU time written
// whole, 1.1 to 1.4 s a MiB at a time.
constexpr long long kMostPerWrite = 1024 * 1024;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "mapped_pieces: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

struct Mapping {
    bool unmap = false;
    bool populate = true;
    bool sequential = false;
    bool willneed = false;
    bool hugepage = false;
    bool scanGivesBack = false;
};

struct Piece {
    long long start = -1;   // where it begins in the input; -1 until the scan comes to it
    long long end = -1;     // where it ends; -1 until the scan finds its last line feed
    long long written = 0;  // its first bytes, written into its file
    int file = -1;          // opened by the thread that writes it
    bool done = false;      // every byte written
};

struct Split {
    // Set before the writers start, then only read.
    int input = -1;
    long long fileSize = 0;
    long long linesPerPiece = 0;
    std::string base;
    int writers = 0;
    const char* bytes = nullptr;  // byte i of the input at bytes[i], where the window holds it
    long long chunkBytes = 0;     // the window is kChunksPerWindow chunks
    Mapping mapping;

    std::mutex mutex;
    std::condition_variable work;  // writers: a piece to take, or more of the one they write
    std::condition_variable room;  // the scan: the oldest unwritten byte moved on
    // Guarded by mutex.
    std::vector<Piece> pieces = std::vector<Piece>(kHighestPiece);
    std::size_t started = 0;  // pieces whose start is known
    long long scanned = 0;    // the bytes the writers may write: [0, scanned)
    bool scanDone = false;
    std::size_t nextToTake = 0;
    std::size_t oldestUnwritten = 0;  // the first piece not done
    std::size_t nextToName = 0;
    bool naming = false;            // a thread is linking pieces under their names
    long long roomWanted = -1;      // the scan waits for the writers to pass this byte
    long long chunksClaimed = 0;    // chunks a writer has taken to give back
    long long chunksGivenBack = 0;  // and has given back
    long long chunksWanted = -1;    // the scan waits for this many given back
};

#if defined(__AVX2__)
// 32 bytes at a time (the x86-64 build has -mavx2).
long long CountLineFeeds(const char* p, long long n) {
    long long count = 0, i = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        count += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf))));
    }
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

// The place just past the m-th line feed (m >= 1) of p[0, n).
long long PastLineFeed(const char* p, long long n, long long m) {
    long long i = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
        const int count = __builtin_popcount(mask);
        if (count >= m) {
            while (--m > 0) mask &= mask - 1;
            return i + __builtin_ctz(mask) + 1;
        }
        m -= count;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' && --m == 0) return i + 1;
    return n;
}
#else
// Elsewhere: a loop the compiler vectorizes, and memchr.
long long CountLineFeeds(const char* p, long long n) {
    long long count = 0;
    for (long long i = 0; i < n; ++i) count += p[i] == '\n';
    return count;
}

long long PastLineFeed(const char* p, long long n, long long m) {
    for (long long i = 0; i < n;) {
        const void* found = std::memchr(p + i, '\n', static_cast<std::size_t>(n - i));
        if (found == nullptr) break;
        i = static_cast<const char*>(found) - p + 1;
        if (--m == 0) return i;
    }
    return n;
}
#endif

Mapping MappingFromEnvironment() {
    Mapping m;
    const char* words = std::getenv("MAPPED_PIECES_MAPPING");
    std::string rest = words != nullptr ? words : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string word = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        if (word == "unmap") {
            m.unmap = true;
        } else if (word == "fault") {
            m.populate = false;
        } else if (word == "sequential") {
            m.sequential = true;
        } else if (word == "willneed") {
            m.willneed = true;
        } else if (word == "scan") {
            m.scanGivesBack = true;
        } else if (word == "hugepage") {
            m.hugepage = true;
        } else if (!word.empty()) {
            std::fprintf(stderr, "mapped_pieces: MAPPED_PIECES_MAPPING: no such word: %s\n", word.c_str());
            std::exit(2);
        }
    }
    return m;
}

void Advise(const void* at, long long length, int advice, const char* what) {
    if (madvise(const_cast<void*>(at), static_cast<std::size_t>(length), advice) != 0) Fail(what);
}

long long PageSize() { return sysconf(_SC_PAGESIZE); }

// Chunk k of the window: [first, first + length) of the input, whole pages.
long long ChunkStart(const Split& s, long long k) { return k * s.chunkBytes; }
long long ChunkLength(const Split& s, long long k) {
    const long long page = PageSize();
    const long long length = std::min(s.chunkBytes, s.fileSize - ChunkStart(s, k));
    return (length + page - 1) / page * page;
}

// Address space for the whole input, 2 MiB aligned, and with one mapping of
// the input over it unless each chunk gets its own.
void MapInput(Split& s) {
    const long long page = PageSize();
    const long long length = (s.fileSize + page - 1) / page * page;
    void* reserved = mmap(nullptr, static_cast<std::size_t>(length + kAlignment), PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) Fail("cannot reserve the address space");
    const std::uintptr_t at =
        (reinterpret_cast<std::uintptr_t>(reserved) + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    char* bytes = reinterpret_cast<char*>(at);
    if (!s.mapping.unmap) {
        if (mmap(bytes, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED | MAP_FIXED, s.input, 0) == MAP_FAILED)
            Fail("cannot map the input");
        if (s.mapping.sequential) Advise(bytes, length, MADV_SEQUENTIAL, "MADV_SEQUENTIAL");
        if (s.mapping.hugepage) Advise(bytes, length, MADV_HUGEPAGE, "MADV_HUGEPAGE");
    }
    s.bytes = bytes;
}

// Makes chunk k ready for the scan.
void MapChunk(Split& s, long long k) {
    char* at = const_cast<char*>(s.bytes) + ChunkStart(s, k);
    const long long length = ChunkLength(s, k);
    if (s.mapping.unmap) {
        const int populate = s.mapping.populate ? MAP_POPULATE : 0;
        if (mmap(at, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED | MAP_FIXED | populate, s.input,
                 ChunkStart(s, k)) == MAP_FAILED)
            Fail("cannot map the input");
        if (s.mapping.sequential) Advise(at, length, MADV_SEQUENTIAL, "MADV_SEQUENTIAL");
        if (s.mapping.hugepage) Advise(at, length, MADV_HUGEPAGE, "MADV_HUGEPAGE");
    } else if (s.mapping.populate) {
#if defined(MADV_POPULATE_READ)
        // Before Linux 5.14 the scan's reads fault the pages in.
        if (madvise(at, static_cast<std::size_t>(length), MADV_POPULATE_READ) != 0 && errno != EINVAL)
            Fail("MADV_POPULATE_READ");
#endif
    }
    if (s.mapping.willneed) Advise(at, length, MADV_WILLNEED, "MADV_WILLNEED");
}

// Gives chunk k's pages back: the writers are past it.
void GiveBackChunk(Split& s, long long k) {
    char* at = const_cast<char*>(s.bytes) + ChunkStart(s, k);
    if (s.mapping.unmap) {
        if (munmap(at, static_cast<std::size_t>(ChunkLength(s, k))) != 0) Fail("cannot unmap the input");
    } else {
        Advise(at, ChunkLength(s, k), MADV_DONTNEED, "MADV_DONTNEED");
    }
}

// The first input byte that is not yet in its piece; the lock is held.
long long OldestUnwritten(const Split& s) {
    if (s.oldestUnwritten >= s.started) return s.scanned;
    const Piece& piece = s.pieces[s.oldestUnwritten];
    return piece.start + piece.written;
}

// Whether a piece's writer has work: the rest of it once its end is known,
// before that the scanned bytes when they are a chunk or more; the lock is held.
bool Ready(const Split& s, const Piece& piece) {
    return piece.end >= 0 || s.scanned - (piece.start + piece.written) >= s.chunkBytes;
}

// Links the complete pieces whose turn it is, one thread at a time; the lock is held.
void NameInOrder(Split& s, std::unique_lock<std::mutex>& lock) {
    if (s.naming) return;  // that thread will see this piece done too
    s.naming = true;
    while (s.nextToName < s.started && s.pieces[s.nextToName].done) {
        const std::size_t p = s.nextToName++;
        const int fd = s.pieces[p].file;
        lock.unlock();
        char name[4096];
        std::snprintf(name, sizeof name, "%s%03zu.OUT", s.base.c_str(), p + 1);
        int linked = linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
        if (linked != 0 && errno == EEXIST && unlink(name) == 0) linked = linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
        if (linked != 0) Fail("cannot name a piece");
        if (close(fd) != 0) Fail("cannot close a piece");
        lock.lock();
    }
    s.naming = false;
    if (s.writers > 0) s.work.notify_all();  // writers may wait for room among the unnamed
}

// A writer has moved the oldest unwritten byte on: the chunks it passed are
// given back, or the scan that waits to give them back is woken; the lock
// is held, and let go to give a chunk back.
void GiveBackPassed(Split& s, std::unique_lock<std::mutex>& lock) {
    if (s.mapping.scanGivesBack) {
        if (s.roomWanted >= 0 && OldestUnwritten(s) >= s.roomWanted) {
            s.roomWanted = -1;  // one wake for the whole chunk
            s.room.notify_one();
        }
        return;
    }
    while (ChunkStart(s, s.chunksClaimed + 1) <= OldestUnwritten(s)) {
        const long long k = s.chunksClaimed++;
        lock.unlock();
        GiveBackChunk(s, k);
        lock.lock();
        ++s.chunksGivenBack;
        if (s.chunksWanted >= 0 && s.chunksGivenBack >= s.chunksWanted) {
            s.chunksWanted = -1;
            s.room.notify_one();
        }
    }
}

// Writes what may be written of piece p now, from the mapping; the lock is
// held, and let go for the write.  Only the thread that took the piece writes it.
void WritePart(Split& s, std::size_t p, std::unique_lock<std::mutex>& lock) {
    Piece& piece = s.pieces[p];
    const long long from = piece.start + piece.written;
    const long long length = (piece.end >= 0 ? piece.end : s.scanned) - from;
    lock.unlock();
    if (piece.file < 0) piece.file = open(".", O_TMPFILE | O_WRONLY, 0644);
    if (piece.file < 0) Fail("cannot make a piece");
    for (long long done = 0; done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min(kMostPerWrite, length - done));
        const ssize_t r = write(piece.file, s.bytes + from + done, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) Fail("cannot write a piece");
        done += r;
    }
    lock.lock();
    piece.written += length;
    if (piece.end >= 0 && piece.start + piece.written == piece.end) piece.done = true;
    while (s.oldestUnwritten < s.started && s.pieces[s.oldestUnwritten].done) ++s.oldestUnwritten;
    if (s.writers > 0) GiveBackPassed(s, lock);
    if (piece.done) NameInOrder(s, lock);
}

void Writer(Split& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.work.wait(lock, [&] {
            return (s.nextToTake < s.started && s.nextToTake - s.nextToName < kMostUnnamed &&
                    Ready(s, s.pieces[s.nextToTake])) ||
                   (s.scanDone && s.nextToTake >= s.started);
        });
        if (s.nextToTake >= s.started) return;
        const std::size_t p = s.nextToTake++;
        while (!s.pieces[p].done) {
            s.work.wait(lock, [&] { return Ready(s, s.pieces[p]); });
            WritePart(s, p, lock);
        }
    }
}

// The scan needs chunk k's room: it waits for the writers to give the chunk
// back, or to pass it and gives it back itself (without writers, it writes
// the current piece up to the scan first).
void MakeRoom(Split& s, long long k, std::size_t current) {
    const long long past = ChunkStart(s, k + 1);
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.writers == 0) {
        if (OldestUnwritten(s) < past) WritePart(s, current, lock);
    } else if (!s.mapping.scanGivesBack) {
        s.chunksWanted = k + 1;
        s.room.wait(lock, [&] { return s.chunksGivenBack >= k + 1; });
        s.chunksWanted = -1;
        return;
    } else {
        s.roomWanted = past;
        s.room.wait(lock, [&] { return OldestUnwritten(s) >= past; });
        s.roomWanted = -1;
    }
    lock.unlock();
    GiveBackChunk(s, k);
}

// The program's thread: the scan, and without writers the writes.
void Scan(Split& s) {
    long long at = 0, inPiece = 0;  // line feeds in the current piece before at
    std::size_t current = 0;
    long long firstHeld = 0, mapped = 0;  // chunks [firstHeld, mapped) are in the window
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.pieces[0].start = 0;
        s.started = 1;
    }
    while (at < s.fileSize) {
        const long long stepEnd = std::min(s.fileSize, (at / kScanStep + 1) * kScanStep);
        const long long chunk = (stepEnd - 1) / s.chunkBytes;
        if (chunk >= mapped) {
            for (; chunk - firstHeld >= kChunksPerWindow; ++firstHeld) MakeRoom(s, firstHeld, current);
            MapChunk(s, chunk);
            mapped = chunk + 1;
        }
        long long feeds = CountLineFeeds(s.bytes + at, stepEnd - at);
        while (inPiece + feeds >= s.linesPerPiece) {
            const long long wanted = s.linesPerPiece - inPiece;
            const long long cut = at + PastLineFeed(s.bytes + at, stepEnd - at, wanted);
            feeds -= wanted;
            inPiece = 0;
            at = cut;
            std::unique_lock<std::mutex> lock(s.mutex);
            s.pieces[current].end = cut;
            s.scanned = cut;
            if (cut < s.fileSize) {
                if (s.started == kHighestPiece) {
                    std::fprintf(stderr, "mapped_pieces: more than %zu pieces\n", kHighestPiece);
                    std::exit(1);
                }
                s.pieces[++current].start = cut;
                ++s.started;
            }
            if (s.writers == 0) {
                WritePart(s, current - (cut < s.fileSize ? 1 : 0), lock);
            } else {
                s.work.notify_all();
            }
        }
        inPiece += feeds;
        at = stepEnd;
        if (stepEnd % s.chunkBytes == 0) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.scanned = stepEnd;
            if (s.writers > 0) s.work.notify_all();
        }
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    s.scanned = s.fileSize;
    if (s.pieces[current].end < 0) s.pieces[current].end = s.fileSize;
    s.scanDone = true;
    if (s.writers == 0) {
        if (!s.pieces[current].done) WritePart(s, current, lock);
    } else {
        s.work.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: mapped_pieces INPUT BASE LINES WRITERS [WINDOW_MIB]\n");
        return 2;
    }
    Split s;
    s.linesPerPiece = std::atoll(argv[3]);
    s.writers = std::atoi(argv[4]);
    const long long mib = argc > 5 ? std::atoll(argv[5]) : 8;
    if (s.linesPerPiece < 1 || s.writers < 0 || s.writers > 64 || mib < 1) {
        std::fprintf(stderr, "mapped_pieces: LINES and WINDOW_MIB must be at least 1, WRITERS 0 to 64\n");
        return 2;
    }
    s.base = argv[2];
    s.chunkBytes = mib * 1024 * 1024 / kChunksPerWindow;
    s.mapping = MappingFromEnvironment();
    s.input = open(argv[1], O_RDONLY);
    if (s.input < 0) Fail("cannot open the input");
    struct stat st {};
    if (fstat(s.input, &st) != 0) Fail("cannot look at the input");
    s.fileSize = st.st_size;
    if (s.fileSize == 0) return 0;
    MapInput(s);
    std::vector<std::thread> writers;
    for (int i = 0; i < s.writers; ++i) writers.emplace_back(Writer, std::ref(s));
    Scan(s);
    for (std::thread& writer : writers) writer.join();
    std::unique_lock<std::mutex> lock(s.mutex);
    NameInOrder(s, lock);
    return s.nextToName == s.started ? 0 : 1;
}
