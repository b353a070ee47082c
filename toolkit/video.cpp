// Direct writes into the colour adapter's text memory.  The adapter is a
// colour one in an 80-column mode with pages of 4096 bytes; every offset is
// 16-bit arithmetic within the 64 KiB text segment, so a write that runs past
// its end goes on at the start of the segment.  The retrace wait that keeps a
// real colour adapter from showing snow costs nothing here: the no-wait flag
// only chooses whether to wait, and waiting is instantaneous.
#include "toolkit/video.h"

#include "host/screen.h"

namespace linechop {
namespace {

// What the BIOS data area says about the display mode (its page length is
// the screen's kPageBytes).
constexpr std::uint16_t kBiosColumns = 80;
// The fixed geometry FillScreenArea assumes.
constexpr std::uint16_t kFillRowBytes = 160;

std::uint16_t Low8(int value) { return static_cast<std::uint16_t>(value & 0xFF); }
std::uint16_t Word(int value) { return static_cast<std::uint16_t>(value); }

void StoreByte(Machine& m, std::uint16_t offset, int value) {
    m.screen.memory[offset] = static_cast<std::uint8_t>(value);
}

}  // namespace

void VideoPrint(Machine& m, const Text& text, const std::int16_t& row, const std::int16_t& column,
                const std::int16_t& attribute, const std::int16_t& page, const std::int16_t&) {
    if (text.empty()) return;
    // The row product is an 8 x 8-bit multiply: row - 1 and the column count
    // each contribute their low byte.
    std::uint16_t rowCells = static_cast<std::uint16_t>(Low8(row - 1) * Low8(kBiosColumns));
    std::uint16_t offset = Word((rowCells + Word(column - 1)) * 2);
    offset = Word(offset + Word(page) * kPageBytes);
    for (char ch : text) {
        StoreByte(m, offset, static_cast<unsigned char>(ch));
        StoreByte(m, Word(offset + 1), attribute);
        offset = Word(offset + 2);
    }
}

void FillScreenArea(Machine& m, const std::int16_t& top, const std::int16_t& left, const std::int16_t& bottom,
                    const std::int16_t& right, const std::int16_t& attribute, const std::int16_t& page,
                    const std::int16_t&) {
    // Both counts are bytes: the caller gives 1 to 255 rows and columns, and a
    // count of 0 recolours nothing.
    std::uint16_t rows = Low8(bottom - top + 1);
    std::uint16_t columns = Low8(right - left + 1);
    std::uint16_t rowStart = Word(Word(page) * kPageBytes);
    rowStart = Word(rowStart + Low8(top - 1) * kFillRowBytes + Word(left - 1) * 2 + 1);
    for (std::uint16_t r = 0; r < rows; ++r) {
        std::uint16_t offset = rowStart;
        for (std::uint16_t c = 0; c < columns; ++c) {
            StoreByte(m, offset, attribute);
            offset = Word(offset + 2);
        }
        rowStart = Word(rowStart + kFillRowBytes);
    }
}

void MakeAttribute(const std::int16_t& foreground, const std::int16_t& background, std::int16_t& attribute) {
    // Background 8 to 15 lands its bit 3 in bit 7, the blink bit.  The parts
    // are combined bit by bit, so that a blinking foreground on such a
    // background still gives one byte with the blink bit set.
    attribute =
        static_cast<std::int16_t>(((background & 15) << 4) | ((foreground & 16) ? 0x80 : 0) | (foreground & 15));
}

}  // namespace linechop
