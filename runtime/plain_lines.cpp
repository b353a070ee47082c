// Runs of plain lines, 64 bytes at a time (in SSE2 or AVX2 registers on
// x86-64, in 64-bit words elsewhere).  A chunk is plain throughout when
// every line feed in it has a carriage return just before it and every byte
// just after a carriage return is a line feed, and it holds no zero byte and
// no Ctrl-Z; its line feeds are then the line ends of plain lines.  Such
// chunks are told by comparing the line feeds with the bytes one place
// earlier.  The chunk where that fails (or where the run must stop) is taken
// apart by three bit masks, its carriage returns, its line feeds and its
// stops: the line feeds up to the first irregular byte still end plain lines.
#include "runtime/plain_lines.h"

#include <algorithm>
#include <cstring>

#include "runtime/byte_words.h"
#include "runtime/line_rules.h"
#include "runtime/text.h"

// LINECHOP_PORTABLE_SCANS keeps to the words on x86-64 too (bench/line_scans
// compares the two).
#if defined(__SSE2__) && !defined(LINECHOP_PORTABLE_SCANS)
#define LINECHOP_SSE_SCANS 1
#include <immintrin.h>

#include "host/cpu_features.h"
#else
#define LINECHOP_SSE_SCANS 0
#endif

namespace linechop {
namespace {

constexpr std::size_t kChunk = 64;
// The most bytes a plain line takes, its line end included.
constexpr std::size_t kLongestPlainLine = static_cast<std::size_t>(kTextLimit) + 2;

struct ChunkMasks {
    std::uint64_t carriageReturns = 0, lineFeeds = 0, stops = 0;  // stops: zero bytes and Ctrl-Zs
};

// A chunk whose byte before is readable: its line feeds, and whether all of it
// is plain.
struct QuickLook {
    std::uint64_t lineFeeds = 0;
    bool plain = false;
};

// Each way of looking at 64 bytes gives the masks of a chunk and the quick
// look at one.
struct OneByte {
    static ChunkMasks Masks(const std::uint8_t* bytes) {
        ChunkMasks masks;
        for (std::size_t i = 0; i < kChunk; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (bytes[i] == kCarriageReturn) masks.carriageReturns |= bit;
            else if (bytes[i] == kLineFeed) masks.lineFeeds |= bit;
            else if (bytes[i] == 0 || bytes[i] == kCtrlZ) masks.stops |= bit;
        }
        return masks;
    }
    static QuickLook Look(const std::uint8_t* bytes) {
        const ChunkMasks masks = Masks(bytes);
        const std::uint64_t carry = bytes[-1] == kCarriageReturn ? 1 : 0;
        return {masks.lineFeeds, masks.stops == 0 && masks.lineFeeds == (masks.carriageReturns << 1 | carry)};
    }
};

// 64-bit words, on any processor.
struct EightBytes {
    static ChunkMasks Masks(const std::uint8_t* bytes) {
        ChunkMasks masks;
        for (unsigned part = 0; part < 8; ++part) {
            const std::uint64_t word = LoadWord(bytes + 8 * part);
            const unsigned shift = 8 * part;
            masks.carriageReturns |= std::uint64_t{HighBitsInOrder(BytesEqual(word, kCarriageReturn))} << shift;
            masks.lineFeeds |= std::uint64_t{HighBitsInOrder(BytesEqual(word, kLineFeed))} << shift;
            masks.stops |= std::uint64_t{HighBitsInOrder(BytesEqual(word, 0) | BytesEqual(word, kCtrlZ))} << shift;
        }
        return masks;
    }
    // A word without a byte below 32 holds none of the bytes that matter;
    // the carriage return at the end of a word wants a line feed at the
    // start of the next.
    static QuickLook Look(const std::uint8_t* bytes) {
        QuickLook look;
        std::uint64_t irregular = 0;
        std::uint64_t returnBefore = bytes[-1] == kCarriageReturn ? 0x80 : 0;  // as a line feed's high bit
        for (unsigned part = 0; part < 8; ++part) {
            const std::uint64_t word = LoadWord(bytes + 8 * part);
            if (!AnyByteBelow(word, 32)) {
                irregular |= returnBefore;
                returnBefore = 0;
                continue;
            }
            const std::uint64_t returns = BytesEqual(word, kCarriageReturn);
            const std::uint64_t lineFeeds = BytesEqual(word, kLineFeed);
            irregular |= lineFeeds ^ (returns << 8 | returnBefore);
            irregular |= BytesEqual(word, 0) | BytesEqual(word, kCtrlZ);
            returnBefore = returns >> 56;
            look.lineFeeds |= std::uint64_t{HighBitsInOrder(lineFeeds)} << (8 * part);
        }
        look.plain = irregular == 0;
        return look;
    }
};

#if LINECHOP_SSE_SCANS
struct SixteenBytes {
    const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn), lineFeed = _mm_set1_epi8(kLineFeed),
                  zero = _mm_setzero_si128(), ctrlZ = _mm_set1_epi8(kCtrlZ);

    static std::uint64_t Bits(__m128i equal, int part) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0xFFFFu) << (16 * part);
    }
    ChunkMasks Masks(const std::uint8_t* bytes) const {
        ChunkMasks masks;
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            masks.carriageReturns |= Bits(_mm_cmpeq_epi8(v, carriageReturn), part);
            masks.lineFeeds |= Bits(_mm_cmpeq_epi8(v, lineFeed), part);
            masks.stops |= Bits(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, ctrlZ)), part);
        }
        return masks;
    }
    QuickLook Look(const std::uint8_t* bytes) const {
        QuickLook look;
        __m128i irregular = _mm_setzero_si128();
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part - 1));
            const __m128i lineFeeds = _mm_cmpeq_epi8(v, lineFeed);
            irregular = _mm_or_si128(irregular, _mm_xor_si128(lineFeeds, _mm_cmpeq_epi8(before, carriageReturn)));
            irregular = _mm_or_si128(irregular, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, ctrlZ)));
            look.lineFeeds |= Bits(lineFeeds, part);
        }
        look.plain = _mm_movemask_epi8(irregular) == 0;
        return look;
    }
};

struct ThirtyTwoBytes {
    __m256i carriageReturn, lineFeed, zero, ctrlZ;

    [[gnu::target("avx2")]] ThirtyTwoBytes()
        : carriageReturn(_mm256_set1_epi8(kCarriageReturn)),
          lineFeed(_mm256_set1_epi8(kLineFeed)),
          zero(_mm256_setzero_si256()),
          ctrlZ(_mm256_set1_epi8(kCtrlZ)) {}

    [[gnu::target("avx2")]] static std::uint64_t Bits(__m256i lowEqual, __m256i highEqual) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lowEqual))) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highEqual))) << 32;
    }
    [[gnu::target("avx2")]] __m256i Stops(__m256i v) const {
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, ctrlZ));
    }
    [[gnu::target("avx2")]] ChunkMasks Masks(const std::uint8_t* bytes) const {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
        ChunkMasks masks;
        masks.carriageReturns = Bits(_mm256_cmpeq_epi8(low, carriageReturn), _mm256_cmpeq_epi8(high, carriageReturn));
        masks.lineFeeds = Bits(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed));
        masks.stops = Bits(Stops(low), Stops(high));
        return masks;
    }
    [[gnu::target("avx2")]] QuickLook Look(const std::uint8_t* bytes) const {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
        const __m256i lowBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 1));
        const __m256i highBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 31));
        const __m256i lowLineFeeds = _mm256_cmpeq_epi8(low, lineFeed);
        const __m256i highLineFeeds = _mm256_cmpeq_epi8(high, lineFeed);
        const __m256i unpaired =
            _mm256_or_si256(_mm256_xor_si256(lowLineFeeds, _mm256_cmpeq_epi8(lowBefore, carriageReturn)),
                            _mm256_xor_si256(highLineFeeds, _mm256_cmpeq_epi8(highBefore, carriageReturn)));
        const __m256i irregular = _mm256_or_si256(unpaired, _mm256_or_si256(Stops(low), Stops(high)));
        return {Bits(lowLineFeeds, highLineFeeds), _mm256_testz_si256(irregular, irregular) != 0};
    }
};
#endif

inline std::size_t Count(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_popcountll(bits)); }
// One past the highest bit; bits must not be 0.
inline std::size_t PastHighest(std::uint64_t bits) { return static_cast<std::size_t>(64 - __builtin_clzll(bits)); }

template <class Width>
class Scanner {
public:
    Scanner(const std::uint8_t* bytes, std::size_t size, std::size_t maxLines)
        : bytes_(bytes), size_(size), maxLines_(maxLines) {}

    PlainRun Run() {
        // The first chunk is taken apart: the byte before it is not the scan's.
        if (size_ > 0 && maxLines_ > 0 && TakeApart(0)) {
            std::size_t at = kChunk;
            // Two chunks at a time while both are plain and the lines
            // wanted lie beyond them; the one-chunk steps below tell the rest.
            for (; at + 2 * kChunk <= size_ && !TooLong(at + kChunk); at += 2 * kChunk) {
                const QuickLook first = width_.Look(bytes_ + at);
                const QuickLook second = width_.Look(bytes_ + at + kChunk);
                const std::size_t count = Count(first.lineFeeds) + Count(second.lineFeeds);
                if (!(first.plain & second.plain) || count >= maxLines_ - lines_) break;
                lines_ += count;
                const std::size_t firstEnd = first.lineFeeds != 0 ? at + PastHighest(first.lineFeeds | 1) : lastEnd_;
                const std::size_t secondEnd = at + kChunk + PastHighest(second.lineFeeds | 1);
                lastEnd_ = second.lineFeeds != 0 ? secondEnd : firstEnd;
            }
            for (; at + kChunk <= size_; at += kChunk) {
                if (TooLong(at)) return Result();
                const QuickLook look = width_.Look(bytes_ + at);
                const std::size_t count = Count(look.lineFeeds);
                if (!look.plain || count >= maxLines_ - lines_) {
                    TakeApart(at);
                    return Result();
                }
                lines_ += count;
                // Kept without a branch: the chunks without a line end come
                // at no pattern.
                const std::size_t end = at + PastHighest(look.lineFeeds | 1);
                lastEnd_ = look.lineFeeds != 0 ? end : lastEnd_;
            }
            if (at < size_ && !TooLong(at)) TakeApart(at);
        }
        return Result();
    }

private:
    // A line already this long at the end of the chunk at `at` may be too
    // long: it is left to be read the slow way, which tells.
    bool TooLong(std::size_t at) const { return at + kChunk - lastEnd_ > kLongestPlainLine; }

    // Takes the line ends of the chunk at `at` up to its first irregular
    // byte and up to the lines wanted; true when the run may go on after it.
    bool TakeApart(std::size_t at) {
        const std::uint8_t* chunk = bytes_ + at;
        std::uint8_t padded[kChunk];
        if (size_ - at < kChunk) {
            // The last bytes, padded with zero bytes: no plain line reaches them.
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, chunk, size_ - at);
            chunk = padded;
        }
        const ChunkMasks masks = width_.Masks(chunk);
        const std::uint64_t carry = at != 0 && bytes_[at - 1] == kCarriageReturn ? 1 : 0;
        // Where a line feed stands without a carriage return before it, a
        // carriage return without a line feed after it, or a stop.
        const std::uint64_t irregular = masks.stops | (masks.lineFeeds ^ (masks.carriageReturns << 1 | carry));
        std::uint64_t ends = masks.lineFeeds;  // the line feed of every line end
        if (irregular != 0) ends &= (irregular & (~irregular + 1)) - 1;
        while (Count(ends) > maxLines_ - lines_) ends &= ~(std::uint64_t{1} << (PastHighest(ends) - 1));
        if (ends != 0) lastEnd_ = at + PastHighest(ends);
        lines_ += Count(ends);
        return irregular == 0 && lines_ < maxLines_;
    }

    PlainRun Result() const {
        PlainRun run;
        run.lines = lines_;
        run.bytes = lastEnd_;
        return run;
    }

    const Width width_{};
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t maxLines_;
    std::size_t lines_ = 0;
    std::size_t lastEnd_ = 0;  // where the last plain line found ends
};

template <class Width>
inline PlainRun Scan(const std::uint8_t* bytes, std::size_t size, std::size_t maxLines) {
    return Scanner<Width>(bytes, size, maxLines).Run();
}

#if LINECHOP_SSE_SCANS
[[gnu::target("avx2,popcnt"), gnu::flatten]] PlainRun ScanThirtyTwo(const std::uint8_t* bytes, std::size_t size,
                                                                    std::size_t maxLines) {
    return Scan<ThirtyTwoBytes>(bytes, size, maxLines);
}

// As the processor says it (host/cpu_features.h).
bool HasThirtyTwo() { return ProcessorHasAvx2AndPopcnt(); }
#endif

}  // namespace

PlainRun ScanPlainLines(const std::uint8_t* bytes, std::size_t size, std::size_t maxLines) {
#if LINECHOP_SSE_SCANS
    if (HasThirtyTwo()) return ScanThirtyTwo(bytes, size, maxLines);
    return Scan<SixteenBytes>(bytes, size, maxLines);
#else
    return Scan<EightBytes>(bytes, size, maxLines);
#endif
}

bool ScanWidthAvailable(ScanWidth width) {
    switch (width) {
        case ScanWidth::OneByte:
        case ScanWidth::EightBytes: return true;
#if LINECHOP_SSE_SCANS
        case ScanWidth::SixteenBytes: return true;
        case ScanWidth::ThirtyTwoBytes: return HasThirtyTwo();
#else
        default: return false;
#endif
    }
    return false;
}

PlainRun ScanPlainLinesWith(ScanWidth width, const std::uint8_t* bytes, std::size_t size, std::size_t maxLines) {
    switch (width) {
        case ScanWidth::EightBytes: return Scan<EightBytes>(bytes, size, maxLines);
#if LINECHOP_SSE_SCANS
        case ScanWidth::SixteenBytes: return Scan<SixteenBytes>(bytes, size, maxLines);
        case ScanWidth::ThirtyTwoBytes: return ScanThirtyTwo(bytes, size, maxLines);
#endif
        default: return Scan<OneByte>(bytes, size, maxLines);
    }
}

}  // namespace linechop
