// The line rules, a byte at a time where a byte decides something and many
// at a time where none does: runs of ordinary bytes are found 32 at a time
// (8 in a 64-bit word without SSE2) and copied whole, and stretches of zero
// bytes and ordinary ones (text with a zero in every other byte) are
// compacted 16 at a time (8 without SSSE3).
#include "runtime/line_rules.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/byte_words.h"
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

constexpr std::size_t kLongestLine = static_cast<std::size_t>(kTextLimit);

// The bytes that decide something: zero, line feed, carriage return, Ctrl-Z.
constexpr bool IsDeciding(std::uint8_t byte) {
    return byte == 0 || byte == kLineFeed || byte == kCarriageReturn || byte == kCtrlZ;
}

#if !LINECHOP_SSE_SCANS
// The deciding bytes other than zero among 8, as the high bit of each.
inline std::uint64_t OtherDecidingBytes(std::uint64_t word) {
    return BytesEqual(word, kLineFeed) | BytesEqual(word, kCarriageReturn) | BytesEqual(word, kCtrlZ);
}
#endif

#if LINECHOP_SSE_SCANS
// The deciding bytes among 16, as one bit each; and the zero bytes alone.
inline int DecidingBits(__m128i v) {
    const __m128i zero = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    const __m128i others = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kLineFeed)), _mm_cmpeq_epi8(v, _mm_set1_epi8(kCarriageReturn))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(kCtrlZ)));
    return _mm_movemask_epi8(_mm_or_si128(zero, others));
}
inline int ZeroBits(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())); }
#endif

// The first deciding byte in [from, end), or end.
const std::uint8_t* FindDecidingByte(const std::uint8_t* from, const std::uint8_t* end) {
#if LINECHOP_SSE_SCANS
    while (end - from >= 32) {
        const int first = DecidingBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        const int second = DecidingBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)));
        if ((first | second) != 0) {
            const unsigned mask = static_cast<unsigned>(first) | static_cast<unsigned>(second) << 16;
            return from + __builtin_ctz(mask);
        }
        from += 32;
    }
    if (end - from >= 16) {
        if (const int mask = DecidingBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))))
            return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#else
    for (; end - from >= 8; from += 8) {
        const std::uint64_t word = LoadWord(from);
        if (!AnyByteBelow(word, 32)) continue;  // every deciding byte is below 32
        if (const std::uint64_t deciding = BytesEqual(word, 0) | OtherDecidingBytes(word))
            return from + FirstByte(deciding);
    }
#endif
    while (from < end && !IsDeciding(*from)) ++from;
    return from;
}

// Ordinary and zero bytes, 16 at a time while no other deciding byte comes
// and room and the line's limit allow: the zero bytes go, the others are
// written.  Returns the bytes taken; `written` and the line's length grow by
// the ones kept.
#if LINECHOP_SSE_SCANS
// For each set of dropped bytes among 8 (a bit each), the places of the
// kept ones, in order: a shuffle that moves them to the front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> MakeCompaction() {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int dropped = 0; dropped < 256; ++dropped) {
        int kept = 0;
        for (int place = 0; place < 8; ++place)
            if ((dropped & (1 << place)) == 0) table[dropped][kept++] = static_cast<std::uint8_t>(place);
        for (; kept < 8; ++kept) table[dropped][kept] = 0x80;  // a shuffle index that gives zero
    }
    return table;
}
constexpr auto kCompaction = MakeCompaction();

[[gnu::target("ssse3")]] std::size_t CompactZeros(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                                                  std::size_t room, std::size_t lengthLeft, std::size_t& written) {
    std::size_t taken = 0, kept = 0;
    while (size - taken >= 16 && room - kept >= 16 && lengthLeft - kept >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + taken));
        const int zeros = ZeroBits(v);
        if (DecidingBits(v) != zeros) break;  // a carriage return, a line feed or a Ctrl-Z
        if (zeros != 0xFFFF) {
            const int low = zeros & 0xFF, high = zeros >> 8;
            const __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompaction[low].data()));
            const __m128i highShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompaction[high].data()));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kept), _mm_shuffle_epi8(v, lowShuffle));
            kept += static_cast<std::size_t>(8 - __builtin_popcount(static_cast<unsigned>(low)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kept),
                             _mm_shuffle_epi8(_mm_srli_si128(v, 8), highShuffle));
            kept += static_cast<std::size_t>(8 - __builtin_popcount(static_cast<unsigned>(high)));
        }
        taken += 16;
    }
    written = kept;
    return taken;
}

// As the processor says it (host/cpu_features.h).
bool CanCompact() { return ProcessorHasSsse3(); }
#else
// The same 8 at a time: each byte is stored, and the place moves on past
// the ones that are not zero.
std::size_t CompactZeros(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t room,
                         std::size_t lengthLeft, std::size_t& written) {
    std::size_t taken = 0, kept = 0;
    for (; size - taken >= 8 && room - kept >= 8 && lengthLeft - kept >= 8; taken += 8) {
        const std::uint64_t word = LoadWord(in + taken);
        if (word == 0) continue;
        if (OtherDecidingBytes(word) != 0) break;
        for (int k = 0; k < 8; ++k) {
            const std::uint8_t byte = in[taken + k];
            out[kept] = byte;
            kept += byte != 0 ? 1 : 0;
        }
    }
    written = kept;
    return taken;
}

bool CanCompact() { return true; }
#endif

// The same a byte at a time, for the bytes the wide steps leave.
std::size_t CompactZerosByByte(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t room,
                               std::size_t lengthLeft, std::size_t& written) {
    std::size_t taken = 0, kept = 0;
    for (; taken < size; ++taken) {
        const std::uint8_t byte = in[taken];
        if (byte == 0) continue;
        if (IsDeciding(byte) || kept == room || kept == lengthLeft) break;
        out[kept++] = byte;
    }
    written = kept;
    return taken;
}

}  // namespace

LineScan ScanLines(LineState& state, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t room,
                   std::size_t maxLines, bool stopAtPlainLine) {
    LineScan scan;
    if (maxLines == 0) {
        scan.stop = LineStop::Lines;
        return scan;
    }
    std::size_t& i = scan.taken;
    std::size_t& o = scan.written;
    for (;;) {
        if (state.lineEndLeft > 0) {
            // A complete line's end goes out: then the line counts.
            while (state.lineEndLeft > 0 && o < room) {
                out[o++] = state.lineEndLeft == 2 ? kCarriageReturn : kLineFeed;
                --state.lineEndLeft;
            }
            if (state.lineEndLeft > 0) {
                scan.stop = LineStop::Output;
                return scan;
            }
            const bool plain = !state.changed;
            state = LineState{.inputEnded = state.inputEnded};
            scan.complete = o;
            if (++scan.lines == maxLines || (stopAtPlainLine && plain)) {
                scan.stop = LineStop::Lines;
                return scan;
            }
            continue;
        }
        if (state.inputEnded) {
            scan.stop = LineStop::Ended;
            return scan;
        }
        if (i == size) {
            scan.stop = LineStop::Input;
            return scan;
        }
        const std::uint8_t byte = in[i];
        if (state.endedByReturn) {
            // The byte after the carriage return: a line feed is its own.
            if (byte == kLineFeed) ++i;
            else state.changed = true;
            state.endedByReturn = false;
            state.lineEndLeft = 2;
            continue;
        }
        if (byte == kCtrlZ) {
            state.inputEnded = true;
            if (state.inLine) {
                state.changed = true;
                state.lineEndLeft = 2;
            }
            continue;
        }
        if (o == room) {
            scan.stop = LineStop::Output;
            return scan;
        }
        state.inLine = true;
        const std::size_t lengthLeft = kLongestLine - state.length;
        switch (byte) {
            case kCarriageReturn:
                ++i;
                if (!state.afterLineFeed) {
                    state.endedByReturn = true;
                    continue;
                }
                break;
            case kLineFeed: break;
            case 0: {
                // Zero bytes, and the ordinary bytes among them, many at a time.
                std::size_t kept = 0;
                std::size_t taken = 0;
                if (CanCompact()) taken = CompactZeros(in + i, size - i, out + o, room - o, lengthLeft, kept);
                std::size_t more = 0;
                taken += CompactZerosByByte(in + i + taken, size - i - taken, out + o + kept, room - o - kept,
                                            lengthLeft - kept, more);
                kept += more;
                i += taken;
                o += kept;
                state.length += kept;
                state.afterLineFeed = false;
                state.changed = true;
                continue;
            }
            default: {
                // A run of ordinary bytes, copied whole.
                const std::size_t most = std::min({size - i, room - o, lengthLeft});
                if (most == 0) {
                    scan.stop = LineStop::TooLong;
                    return scan;
                }
                const std::uint8_t* end = FindDecidingByte(in + i, in + i + most);
                const std::size_t run = static_cast<std::size_t>(end - (in + i));
                std::memcpy(out + o, in + i, run);
                i += run;
                o += run;
                state.length += run;
                state.afterLineFeed = false;
                continue;
            }
        }
        // A line feed, or a carriage return right after one: it stays in the line.
        if (lengthLeft == 0) {
            if (byte == kCarriageReturn) --i;  // not taken after all
            scan.stop = LineStop::TooLong;
            return scan;
        }
        if (byte == kLineFeed) ++i;
        out[o++] = byte;
        ++state.length;
        state.afterLineFeed = byte == kLineFeed;
        state.changed = true;
    }
}

LineScan EndLines(LineState& state, std::uint8_t* out, std::size_t room) {
    LineScan scan;
    if (state.lineEndLeft == 0 && (state.inLine || state.endedByReturn)) {
        if (!state.endedByReturn) state.changed = true;
        state.endedByReturn = false;
        state.lineEndLeft = 2;
    }
    while (state.lineEndLeft > 0 && scan.written < room) {
        out[scan.written++] = state.lineEndLeft == 2 ? kCarriageReturn : kLineFeed;
        --state.lineEndLeft;
    }
    if (state.lineEndLeft > 0) {
        scan.stop = LineStop::Output;
        return scan;
    }
    if (state.inLine) scan.lines = 1;
    scan.complete = scan.written;
    state = LineState{.inputEnded = state.inputEnded};
    scan.stop = LineStop::Lines;
    return scan;
}

}  // namespace linechop
