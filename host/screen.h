// The PC's colour text memory: one 64 KiB segment of cells (character byte,
// attribute byte).  Page 0, the first 4000 bytes, is the visible 80 x 25 screen;
// the other pages exist in memory and are never shown.  Plain data: the console
// and the direct video writes are its only writers, hosts only show it.
#pragma once

#include <array>
#include <cstdint>

namespace linechop {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kPageBytes = 4096;

struct Screen {
    std::array<std::uint8_t, 65536> memory;

    Screen() { clear(); }

    // Every cell of every page blank in grey on black: the screen a run starts with.
    void clear() {
        for (std::size_t i = 0; i < memory.size(); i += 2) {
            memory[i] = ' ';
            memory[i + 1] = 0x07;
        }
    }
    static constexpr std::size_t offset(int row, int column) {
        return static_cast<std::size_t>(((row - 1) * kColumns + (column - 1)) * 2);
    }
    std::uint8_t& character(int row, int column) { return memory[offset(row, column)]; }
    std::uint8_t& attribute(int row, int column) { return memory[offset(row, column) + 1]; }
    std::uint8_t character(int row, int column) const { return memory[offset(row, column)]; }
    std::uint8_t attribute(int row, int column) const { return memory[offset(row, column) + 1]; }
};

// What a host needs to show the hardware cursor.
enum class CursorShape : std::uint8_t { Hidden, Underline, Block };

struct CursorView {
    int row = 1;     // 1..25
    int column = 1;  // 1..80 (a pending column 81 shows on 80)
    CursorShape shape = CursorShape::Hidden;
};

}  // namespace linechop
