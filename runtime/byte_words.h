// Eight bytes at a time in a 64-bit word, for the line scanners on any
// processor: which bytes of a word are a given byte, as the high bit of
// each, exactly (no borrow crosses from one byte to the next), and those
// high bits as eight bits in order.
#pragma once

#include <cstdint>
#include <cstring>

namespace linechop {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The eight bytes from `bytes`, the first in the lowest place.
inline std::uint64_t LoadWord(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The high bit of each byte of word that is `byte`.
inline std::uint64_t BytesEqual(std::uint64_t word, std::uint8_t byte) {
    const std::uint64_t differ = word ^ (kEachByte * byte);  // zero where equal
    return ~(((differ & ~kHighBits) + ~kHighBits) | differ) & kHighBits;
}

// Whether any byte of word is below `limit` (at most 128); every byte the
// line rules look at is below 32.
inline bool AnyByteBelow(std::uint64_t word, std::uint8_t limit) {
    return ((word - kEachByte * limit) & ~word & kHighBits) != 0;
}

// The high bits of a word's bytes as bits 0 to 7, byte 0's first.
inline unsigned HighBitsInOrder(std::uint64_t highBits) {
    return static_cast<unsigned>(((highBits >> 7) * 0x0102040810204080ULL) >> 56);
}

// The place (0 to 7) of the first byte whose high bit is set; highBits not 0.
inline unsigned FirstByte(std::uint64_t highBits) { return static_cast<unsigned>(__builtin_ctzll(highBits)) / 8; }

}  // namespace linechop
