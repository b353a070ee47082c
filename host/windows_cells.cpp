#include "host/windows_cells.h"

#include "host/cp437.h"

namespace linechop {

ConsoleCell ConsoleCellOf(std::uint8_t character, std::uint8_t attribute, bool blinkShown) {
    ConsoleCell cell;
    // Every glyph of code page 437 lies in the first plane: one UTF-16 unit.
    cell.character = static_cast<char16_t>(Cp437Glyph(character));
    cell.attributes = static_cast<std::uint16_t>(attribute & ~kBlinkBit);
    if ((attribute & kBlinkBit) != 0 && !blinkShown) cell.character = u' ';
    return cell;
}

}  // namespace linechop
