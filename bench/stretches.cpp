// The split's work with every thread keeping its own bytes: a reference for
// bench/cpu_floor.py, beside bench/floor.c.  Like the floor it takes only an
// input whose lines end in CR LF and writes the same pieces.
//
// Each thread takes the next stretch of the input (a fixed number of bytes),
// reads it into a buffer of its own, counts its line ends, waits until the
// line counts of all the stretches before it are known, and then writes its
// bytes into the pieces they belong to (pwrite at their place in the piece).
// The bytes are read, looked at and written by one processor; no thread
// copies what another one read.  Pieces are unnamed files (O_TMPFILE) linked
// under their names in order once complete, as linechop does.
//
//   stretches INPUT BASE LINES THREADS [STRETCH_KIB]   BASE001.OUT, ... (at most 999)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

constexpr long long kHighestPiece = 999;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "stretches: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

struct Split {
    int input = -1;
    long long fileSize = 0;
    long long linesPerPiece = 0;
    std::size_t stretchBytes = 0;
    std::size_t stretches = 0;
    std::string base;

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> nextStretch{0};
    std::vector<long long> linesIn;  // line ends in each stretch, -1 until counted
    std::vector<long long> before;   // line ends before each stretch
    std::size_t countedUpTo = 0;     // before[0..countedUpTo] are known
    // Per piece: where it starts and ends in the input (-1 until known),
    // its file, and the bytes written into it.
    std::vector<long long> start, end, written;
    std::vector<int> file;
    std::size_t pieces = kHighestPiece + 1;  // known at the last stretch
    std::size_t nextToName = 0;
};

#if defined(__AVX2__)
// 32 bytes at a time (the x86-64 build has -mavx2).
std::size_t CountLineFeeds(const char* p, std::size_t n) {
    std::size_t count = 0, i = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        count += static_cast<std::size_t>(
            __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)))));
    }
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

// The place just past the m-th line feed (m >= 1) of p[0, n).
std::size_t PastLineFeed(const char* p, std::size_t n, long long m) {
    std::size_t i = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
        const int count = __builtin_popcount(mask);
        if (count >= m) {
            while (--m > 0) mask &= mask - 1;
            return i + static_cast<std::size_t>(__builtin_ctz(mask)) + 1;
        }
        m -= count;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' && --m == 0) return i + 1;
    return n;
}
#else
// Elsewhere: a loop the compiler vectorizes, and memchr.
std::size_t CountLineFeeds(const char* p, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
    return count;
}

std::size_t PastLineFeed(const char* p, std::size_t n, long long m) {
    for (std::size_t i = 0; i < n;) {
        const void* found = std::memchr(p + i, '\n', n - i);
        if (found == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const char*>(found) - p) + 1;
        if (--m == 0) return i;
    }
    return n;
}
#endif

// Links the complete pieces whose turn it is; the lock is held.
void NameInOrder(Split& s, std::unique_lock<std::mutex>& lock) {
    while (s.nextToName < s.pieces) {
        const std::size_t p = s.nextToName;
        if (s.start[p] < 0 || s.end[p] < 0 || s.written[p] != s.end[p] - s.start[p]) return;
        ++s.nextToName;
        const int fd = s.file[p];
        lock.unlock();
        char name[4096];
        std::snprintf(name, sizeof name, "%s%03zu.OUT", s.base.c_str(), p + 1);
        unlink(name);
        if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) != 0) Fail("cannot name a piece");
        close(fd);
        lock.lock();
    }
}

void Worker(Split& s) {
    std::vector<char> buffer(s.stretchBytes);
    for (;;) {
        const std::size_t k = s.nextStretch.fetch_add(1);
        if (k >= s.stretches) return;
        const long long at = static_cast<long long>(k) * static_cast<long long>(s.stretchBytes);
        const std::size_t n =
            static_cast<std::size_t>(std::min<long long>(static_cast<long long>(s.stretchBytes), s.fileSize - at));
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = pread(s.input, buffer.data() + got, n - got, at + static_cast<long long>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) Fail("cannot read the input");
            got += static_cast<std::size_t>(r);
        }
        const long long count = static_cast<long long>(CountLineFeeds(buffer.data(), n));

        std::unique_lock<std::mutex> lock(s.mutex);
        s.linesIn[k] = count;
        bool more = false;
        while (s.countedUpTo < s.stretches && s.linesIn[s.countedUpTo] >= 0) {
            s.before[s.countedUpTo + 1] = s.before[s.countedUpTo] + s.linesIn[s.countedUpTo];
            ++s.countedUpTo;
            more = true;
        }
        if (more) s.changed.notify_all();
        s.changed.wait(lock, [&] { return s.countedUpTo >= k; });
        const long long first = s.before[k];
        lock.unlock();

        // The pieces that begin in this stretch: (place, piece).
        std::vector<std::pair<std::size_t, long long>> cuts;
        std::size_t place = 0;
        long long counted = first;
        for (long long upTo = (first / s.linesPerPiece + 1) * s.linesPerPiece; upTo <= first + count;
             upTo += s.linesPerPiece) {
            place += PastLineFeed(buffer.data() + place, n - place, upTo - counted);
            cuts.emplace_back(place, upTo / s.linesPerPiece);
            counted = upTo;
        }
        if (first + count > kHighestPiece * s.linesPerPiece) {
            std::fprintf(stderr, "stretches: more than %lld pieces\n", kHighestPiece);
            std::exit(1);
        }

        lock.lock();
        for (const auto& [cut, piece] : cuts) {
            s.start[static_cast<std::size_t>(piece)] = at + static_cast<long long>(cut);
            s.end[static_cast<std::size_t>(piece - 1)] = at + static_cast<long long>(cut);
        }
        if (k == s.stretches - 1) {
            s.pieces = static_cast<std::size_t>((first + count + s.linesPerPiece - 1) / s.linesPerPiece);
            s.end[s.pieces - 1] = s.fileSize;
        }
        if (!cuts.empty() || k == s.stretches - 1) s.changed.notify_all();
        long long piece = first / s.linesPerPiece;
        std::size_t from = 0, next = 0;
        while (from < n) {
            const std::size_t to = next < cuts.size() ? cuts[next].first : n;
            if (to > from) {
                const std::size_t p = static_cast<std::size_t>(piece);
                s.changed.wait(lock, [&] { return s.start[p] >= 0; });
                if (s.file[p] < 0) s.file[p] = open(".", O_TMPFILE | O_WRONLY, 0644);
                if (s.file[p] < 0) Fail("cannot make a piece");
                const int fd = s.file[p];
                const long long into = at + static_cast<long long>(from) - s.start[p];
                lock.unlock();
                for (std::size_t done = 0; done < to - from;) {
                    const ssize_t r =
                        pwrite(fd, buffer.data() + from + done, to - from - done, into + static_cast<long long>(done));
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0) Fail("cannot write a piece");
                    done += static_cast<std::size_t>(r);
                }
                lock.lock();
                s.written[p] += static_cast<long long>(to - from);
            }
            if (next < cuts.size()) piece = cuts[next++].second;
            from = to;
        }
        NameInOrder(s, lock);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: stretches INPUT BASE LINES THREADS [STRETCH_KIB]\n");
        return 2;
    }
    Split s;
    s.linesPerPiece = std::atoll(argv[3]);
    const int threads = std::atoi(argv[4]);
    const long long kib = argc > 5 ? std::atoll(argv[5]) : 1024;
    if (s.linesPerPiece < 1 || threads < 1 || kib < 1) {
        std::fprintf(stderr, "stretches: LINES, THREADS and STRETCH_KIB must be at least 1\n");
        return 2;
    }
    s.base = argv[2];
    s.stretchBytes = static_cast<std::size_t>(kib) * 1024;
    s.input = open(argv[1], O_RDONLY);
    if (s.input < 0) Fail("cannot open the input");
    struct stat st {};
    if (fstat(s.input, &st) != 0) Fail("cannot look at the input");
    s.fileSize = st.st_size;
    if (s.fileSize == 0) return 0;
    s.stretches = static_cast<std::size_t>((s.fileSize + static_cast<long long>(s.stretchBytes) - 1) /
                                           static_cast<long long>(s.stretchBytes));
    s.linesIn.assign(s.stretches, -1);
    s.before.assign(s.stretches + 1, 0);
    s.start.assign(kHighestPiece + 1, -1);
    s.end.assign(kHighestPiece + 1, -1);
    s.written.assign(kHighestPiece + 1, 0);
    s.file.assign(kHighestPiece + 1, -1);
    s.start[0] = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) workers.emplace_back(Worker, std::ref(s));
    for (std::thread& worker : workers) worker.join();
    std::unique_lock<std::mutex> lock(s.mutex);
    NameInOrder(s, lock);
    return s.nextToName == s.pieces ? 0 : 1;
}
