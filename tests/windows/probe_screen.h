// The screen console_probe shows, drawn the same way by the probe and by the
// test that compares the console's cells with it: every code page 437
// glyph, every foreground on every background, a blinking word.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/screen.h"

namespace linechop::testing {

inline constexpr int kProbeGlyphRow = 3;    // rows 3..10: codes 0..255, 32 a row
inline constexpr int kProbeColourRow = 12;  // rows 12..19: background 0..7, foreground 0..15
inline constexpr int kProbeBlinkRow = 21;   // "BLINK" blinking, "STILL" beside it
inline constexpr int kProbePromptRow = 23;  // "Key? " and the cursor after it
inline constexpr int kProbeEchoRow = 24;    // what the last key was
inline constexpr std::uint8_t kProbeBlinkAttribute = 0x8E;
inline constexpr std::uint8_t kProbeStillAttribute = 0x0E;
inline constexpr int kProbeForegrounds[16] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 7};

inline void PutText(Screen& screen, int row, int column, std::string_view text, std::uint8_t attribute) {
    for (char c : text) {
        if (column > kColumns) break;
        screen.character(row, column) = static_cast<std::uint8_t>(c);
        screen.attribute(row, column) = attribute;
        ++column;
    }
}

inline void DrawProbeScreen(Screen& screen) {
    screen.clear();
    for (int column = 1; column <= kColumns; ++column) screen.attribute(1, column) = 0x1F;
    PutText(screen, 1, 2, "console probe", 0x1F);
    for (int code = 0; code < 256; ++code) {
        screen.character(kProbeGlyphRow + code / 32, 1 + code % 32) = static_cast<std::uint8_t>(code);
        screen.attribute(kProbeGlyphRow + code / 32, 1 + code % 32) = 0x07;
    }
    // Grey last in each row: Wine's console, drawing grey on a colour,
    // loses the background for the cells after it in a row.
    for (int background = 0; background < 8; ++background)
        for (int k = 0; k < 16; ++k) {
            const int foreground = kProbeForegrounds[k];
            const int column = 1 + k * 2;
            const auto attribute = static_cast<std::uint8_t>(background << 4 | foreground);
            PutText(screen, kProbeColourRow + background, column, "x\xdb", attribute);
        }
    PutText(screen, kProbeBlinkRow, 1, "BLINK", kProbeBlinkAttribute);
    PutText(screen, kProbeBlinkRow, 7, "STILL", kProbeStillAttribute);
    PutText(screen, kProbePromptRow, 1, "Key? ", 0x07);
}

}  // namespace linechop::testing
