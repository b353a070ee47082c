// The screen's cells as the Windows console's: the code page 437 glyph as
// its UTF-16 character, and the attribute byte as the console's colours.
// The console has the PC's colour bits in the PC's places; its bit 7 is a
// bright background, not blink, so blink is done by the host in software:
// a blinking cell is shown alternately with its glyph and blank.
#pragma once

#include <cstdint>

namespace linechop {

struct ConsoleCell {
    char16_t character = u' ';
    std::uint16_t attributes = 0x07;
    friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

inline constexpr std::uint8_t kBlinkBit = 0x80;

// The cell in the blink phase given: with `blinkShown` false, a blinking
// cell shows its background only.
ConsoleCell ConsoleCellOf(std::uint8_t character, std::uint8_t attribute, bool blinkShown);

}  // namespace linechop
