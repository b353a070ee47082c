// A tmux pane that a Windows program under Wine draws in, read back as a
// screen dump (tools/screen_dump.h), and the cells of a dump that Wine's
// console does not draw as the Windows console does, masked.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/screen.h"
#include "support/terminal_capture.h"
#include "terminal/tmux_pane.h"

namespace linechop::testing {

// The pane as a screen dump.  Wine writes the console's grey and black as
// the terminal's own colours (and tmux leaves trailing cells of those out):
// the terminal's own foreground is taken for grey, its background for black.
inline std::string PaneDump(const TmuxPane& pane) {
    std::string capture = "\x1b[37m\x1b[40m" + pane.Capture(true);
    for (auto [from, to] : {std::pair<std::string, std::string>{"\x1b[39m", "\x1b[37m"},
                            {"\x1b[49m", "\x1b[40m"},
                            {"\x1b[0m", "\x1b[0m\x1b[37m\x1b[40m"}}) {
        for (std::size_t at = 0; (at = capture.find(from, at)) != std::string::npos; at += to.size())
            capture.replace(at, from.size(), to);
    }
    std::string dump = CaptureToScreenDump(capture);
    std::size_t at = 0;
    for (int line = 0; line < kRows; ++line) at = dump.find('\n', at) + 1;
    for (; at + 1 < dump.size(); at += 2) {
        if (dump[at] == '\n') ++at;
        if (dump.compare(at, 2, "--") == 0) dump.replace(at, 2, "07");
    }
    return dump;
}

// The dump's attribute of row, column (1-based), to be masked with "??".
inline void Mask(std::string& dump, int row, int column) {
    std::size_t line = 0, at = 0;
    for (; line < static_cast<std::size_t>(kRows + row - 1); ++line) at = dump.find('\n', at) + 1;
    dump.replace(at + static_cast<std::size_t>((column - 1) * 2), 2, "??");
}

// The Windows console has no blinking cells: the host blinks them itself,
// redrawing them blank and back without the blink bit.  A dump's blinking
// cells as they show when they are drawn.
inline void BlinkInSoftware(std::string& dump) {
    std::size_t at = 0;
    for (int line = 0; line < kRows; ++line) at = dump.find('\n', at) + 1;
    for (; at + 1 < dump.size(); at += 2) {
        if (dump[at] == '\n') ++at;
        if (at + 1 >= dump.size()) break;
        static const char kHex[] = "0123456789ABCDEF";
        const char* high = std::strchr(kHex, dump[at]);
        if (high != nullptr && *high != '\0' && high - kHex >= 8) dump[at] = kHex[high - kHex - 8];
    }
}

// Wine's console draws grey on a colour on the terminal's own background,
// and the rest of the row after it too: from the first such cell of a row
// of `expected`, that row's attributes are masked in both dumps.
inline void MaskGreyOnColour(std::string& expected, std::string& got) {
    std::size_t at = 0;
    for (int line = 0; line < kRows; ++line) at = expected.find('\n', at) + 1;
    for (int row = 1; row <= kRows && at < expected.size(); ++row) {
        const std::size_t end = expected.find('\n', at);
        for (int column = 1; at + static_cast<std::size_t>(column) * 2 <= end; ++column) {
            const std::string cell = expected.substr(at + static_cast<std::size_t>(column - 1) * 2, 2);
            if (cell.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;  // masked already
            const int attribute = std::stoi(cell, nullptr, 16);
            if ((attribute & 0x0F) != 0x07 || (attribute & 0x70) == 0) continue;
            for (int rest = column; rest <= kColumns; ++rest) {
                Mask(expected, row, rest);
                Mask(got, row, rest);
            }
            break;
        }
        at = end + 1;
    }
}

// A dump as cells, for masking cell by cell: each row's 80 characters
// (UTF-8, one each) and attributes (two hex digits each), and back.
struct DumpCells {
    std::vector<std::vector<std::string>> glyphs, attributes;
};

inline DumpCells CellsOf(const std::string& dump) {
    DumpCells cells;
    std::size_t at = 0;
    for (int line = 0; line < 2 * kRows; ++line) {
        std::size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        const std::string text = dump.substr(at, end - at);
        std::vector<std::string> row;
        for (std::size_t k = 0; k < text.size();) {
            const auto lead = static_cast<unsigned char>(text[k]);
            const std::size_t length = line >= kRows ? 2 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            row.push_back(text.substr(k, length));
            k += length;
        }
        row.resize(kColumns, line >= kRows ? "--" : " ");
        (line >= kRows ? cells.attributes : cells.glyphs).push_back(row);
        at = std::min(end + 1, dump.size());
    }
    return cells;
}

inline std::string DumpOf(const DumpCells& cells) {
    std::string dump;
    for (const auto& row : cells.glyphs) {
        std::string text;
        for (const std::string& glyph : row) text += glyph;
        text.erase(text.find_last_not_of(' ') + 1);
        dump += text + "\n";
    }
    for (const auto& row : cells.attributes) {
        for (const std::string& attribute : row) dump += attribute;
        dump += "\n";
    }
    return dump;
}

}  // namespace linechop::testing
