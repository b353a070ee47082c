/*
 * Walks the screen row by row through its 1-based accessors, first for the glyphs and then, if
 * asked, for the attributes.
 */
#include "tools/screen_dump.h"

#include <cstdio>

#include "host/cp437.h"

namespace linechop {

std::string DumpScreen(const Screen& screen, bool withAttributes) {
    std::string out;
    for (int row = 1; row <= kRows; ++row) {
        // Each row is built apart so that trimming cannot eat into the rows before it; a blank row
        // still gives its newline.
        std::string line;
        for (int column = 1; column <= kColumns; ++column) AppendGlyphUtf8(line, screen.character(row, column));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    if (withAttributes) {
        char hex[4];
        for (int row = 1; row <= kRows; ++row) {
            for (int column = 1; column <= kColumns; ++column) {
                std::snprintf(hex, sizeof hex, "%02X", screen.attribute(row, column));
                out += hex;
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace linechop
