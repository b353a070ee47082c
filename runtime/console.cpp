// The text console.  The screen's cells are the truth; in stream mode (standard
// output redirected) printed text goes to the stream instead.
#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/cp437.h"
#include "runtime/run_end.h"

namespace linechop {
namespace {

// Prints between offers of a frame to the host while the run goes on.
constexpr int kPrintsPerFrameOffer = 512;

// Asked at each write. The two modes count columns apart: streamColumn for the stream, column for
// the screen.
bool StreamMode(const Machine& m) { return !m.standardOutputIsConsole; }

// Leaves the cursor where it is; both callers move it to the top left afterwards.
void ClearCells(Machine& m) {
    for (int row = kTextWindowTop; row <= kTextWindowBottom; ++row) BlankRow(m, row, m.console.attribute);
    if (m.console.functionKeyLine) DrawFunctionKeyLine(m);
    else BlankRow(m, kFunctionKeyRow, m.console.attribute);
}

// The codes that act instead of showing as glyphs.
constexpr std::array<bool, 256> MakeControlTable() {
    // One entry for each value of a byte, so a code indexes the table without a range check.
    std::array<bool, 256> table{};
    for (int code : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[code] = true;
    return table;
}
constexpr std::array<bool, 256> kControlAction = MakeControlTable();

bool IsControlAction(std::uint8_t code) { return kControlAction[code]; }

// Stream mode: the characters of one item as UTF-8, line ends as CR LF.
void StreamCharacter(Machine& m, std::uint8_t code, std::string& out) {
    ConsoleState& c = m.console;
    // clang-format off
    switch (code) {
        case 7: m.host.beep(); return;
        // Each of the two ends a line by itself, as on the screen, so 13 followed by 10 ends two
        // lines.
        case 10: case 13: out += "\r\n"; c.streamColumn = 1; return;
        case 9:
            // At least one blank, then on to the next stop: eight blanks from column 1, one from
            // column 8.
            do { out.push_back(' '); ++c.streamColumn; } while ((c.streamColumn - 1) % 8 != 0);
            return;
        // Cursor moves and clearing have no counterpart in a stream, so they write nothing and
        // leave the column alone.
        case 11: case 12: case 28: case 29: case 30: case 31: return;
        default:
            AppendGlyphUtf8(out, code);
            // One column for each glyph, however many bytes its UTF-8 takes.
            ++c.streamColumn;
    }
    // clang-format on
}

void StoreGlyph(Machine& m, std::uint8_t code) {
    ConsoleState& c = m.console;
    // The column may stand one past the last after a row is filled. The line ends only when
    // another glyph arrives, so filling the bottom row does not scroll by itself.
    if (c.column > kColumns) EndLine(m);
    m.screen.character(c.row, c.column) = code;
    m.screen.attribute(c.row, c.column) = c.attribute;
    ++c.column;
}

void ControlAction(Machine& m, std::uint8_t code) {
    ConsoleState& c = m.console;
    // clang-format off
    switch (code) {
        case 7: m.host.beep(); break;
        case 9:
            // The tab overwrites the cells it crosses with blanks: from column 10 it fills 10 to
            // 16 and stops at 17.
            do { StoreGlyph(m, ' '); } while ((c.column - 1) % 8 != 0 && c.column <= kColumns);
            break;
        case 10: case 13: EndLine(m); break;
        case 11: c.row = kTextWindowTop; c.column = 1; break;
        case 12: ClearCells(m); c.row = kTextWindowTop; c.column = 1; break;
        case 28:
            // Also covers the place one past the last column. On the window's bottom row the
            // cursor stays put, since moving right never scrolls.
            if (c.column >= kColumns) {
                if (c.row < kTextWindowBottom) { ++c.row; c.column = 1; }
            } else {
                ++c.column;
            }
            break;
        case 29:
            // From column 1 the cursor goes to the end of the row above, but on the window's top
            // row it stays.
            if (c.column <= 1) {
                if (c.row > kTextWindowTop) { --c.row; c.column = kColumns; }
            } else {
                c.column = c.column > kColumns ? kColumns : c.column - 1;
            }
            break;
        case 30: if (c.row > kTextWindowTop) --c.row; break;
        case 31: if (c.row < kTextWindowBottom) ++c.row; break;
        default: break;
    }
    // clang-format on
}

void WriteToScreen(Machine& m, const std::uint8_t* text, std::size_t length) {
    ConsoleState& c = m.console;
    std::size_t i = 0;
    while (i < length) {
        std::uint8_t code = text[i];
        if (IsControlAction(code)) {
            ControlAction(m, code);
            ++i;
            continue;
        }
        // Must come before room is worked out: one past the last column room would be 0, the run
        // would be empty and the loop would never advance.
        if (c.column > kColumns) EndLine(m);
        // A run of plain characters that fits on the row goes in at once.
        const std::size_t room = std::min(static_cast<std::size_t>(kColumns - c.column + 1), length - i);
        const std::uint8_t attribute = c.attribute;
        // A cell is two bytes, character then attribute, hence the steps of 2 below. Room keeps
        // the run within this row.
        std::uint8_t* cell = &m.screen.memory[Screen::offset(c.row, c.column)];
        const std::uint8_t* source = text + i;
        std::size_t run = 0;
        for (; run < room; ++run) {
            std::uint8_t ch = source[run];
            // The outer loop acts on this code next. The run already has at least one character,
            // because text[i] was found plain.
            if (kControlAction[ch]) break;
            cell[2 * run] = ch;
            cell[2 * run + 1] = attribute;
        }
        c.column += static_cast<int>(run);
        i += run;
    }
}

void WriteItem(Machine& m, const std::uint8_t* bytes, std::size_t length, bool endLine, bool fitCheck) {
    ConsoleState& c = m.console;
    if (StreamMode(m)) {
        std::string out;
        // An item that does not fit starts a new line: at column 75 six places are left, so six
        // bytes stay and seven move. At column 1 no line is ended, as that would only leave an
        // empty one.
        if (fitCheck && c.streamColumn != 1 &&
            (length > static_cast<std::size_t>(81 - c.streamColumn) || length >= 256)) {
            out += "\r\n";
            c.streamColumn = 1;
        }
        for (std::size_t i = 0; i < length; ++i) StreamCharacter(m, bytes[i], out);
        if (endLine) {
            out += "\r\n";
            c.streamColumn = 1;
        }
        m.host.writeStandardOutput(out);
    } else {
        // The same rule for the screen's column. One past the last column no place is left, so an
        // item of any length but zero ends the line first.
        if (fitCheck && c.column != 1 && (length > static_cast<std::size_t>(81 - c.column) || length >= 256))
            EndLine(m);
        WriteToScreen(m, bytes, length);
        if (endLine) EndLine(m);
    }
    // Counts items in both modes. The item is written and the cursor moved before the frame is
    // offered and signals are checked.
    if (--c.framesCountdown <= 0) {
        c.framesCountdown = kPrintsPerFrameOffer;
        Present(m, PresentReason::Progress);
        CheckSignals(m);
    }
}

// The teletype's line feed: the next row, or at row 25 the whole screen up
// by one, the new row blank in the colours of the cell the cursor is on.
void SystemLineFeed(Machine& m) {
    // Unlike EndLine this keeps the column; a caller that wants column 1 sets it.
    ConsoleState& c = m.console;
    if (c.row < kFunctionKeyRow) {
        ++c.row;
        return;
    }
    // The column is limited because it may stand one past the last, where the row has no cell.
    const std::uint8_t attribute = m.screen.attribute(kFunctionKeyRow, std::min(c.column, kColumns));
    std::uint8_t* base = m.screen.memory.data();
    // The offset of row 25 is the size of the 24 rows above it, 24 x 80 x 2 = 3840 bytes, so rows
    // 2 to 25 move to 1 to 24. The areas overlap, hence memmove.
    std::memmove(base, base + Screen::offset(2, 1), Screen::offset(kFunctionKeyRow, 1));
    BlankRow(m, kFunctionKeyRow, attribute);
}

// A value left out is not out of range; the callers then keep the current setting.
bool OutOfByteRange(const std::optional<int>& v) { return v && (*v < 0 || *v > 255); }

}  // namespace

std::uint8_t ConsoleAttribute(int foreground, int background) {
    // Foreground 16 to 31 sets the top bit and keeps its low four bits; background keeps three.
    // Foreground 30 on background 1 gives 0x80 + 0x10 + 0x0E = 0x9E, and background 9 gives the
    // same.
    return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) | ((background & 7) << 4) | (foreground & 15));
}

void ScrollTextWindow(Machine& m) {
    std::uint8_t* base = m.screen.memory.data();
    // Moves only the rows down to the window's bottom, so the function key row stays in place.
    std::memmove(base, base + Screen::offset(2, 1), Screen::offset(kTextWindowBottom, 1));
    BlankRow(m, kTextWindowBottom, m.console.attribute);
}

void EndLine(Machine& m) {
    ConsoleState& c = m.console;
    c.column = 1;
    // The test also catches a cursor that SetCursor put on the function key row: the window
    // scrolls and the cursor comes back to its bottom row.
    if (c.row >= kTextWindowBottom) {
        ScrollTextWindow(m);
        c.row = kTextWindowBottom;
    } else {
        ++c.row;
    }
}

void ClearScreen(Machine& m, CallSite) {
    ClearCells(m);
    m.console.row = kTextWindowTop;
    m.console.column = 1;
}

void SetCursor(Machine& m, std::optional<int> row, std::optional<int> column, std::optional<int> visible, CallSite at) {
    ConsoleState& c = m.console;
    // Every argument is checked before the first one is stored.
    if (OutOfByteRange(row) || OutOfByteRange(column) || OutOfByteRange(visible)) RaiseRuntimeError(m, 5, at);
    if (row) {
        bool inWindow = *row >= kTextWindowTop && *row <= kTextWindowBottom;
        // The function key row can be chosen only while the key line is not shown there.
        bool functionRow = *row == kFunctionKeyRow && !c.functionKeyLine;
        if (!inWindow && !functionRow) RaiseRuntimeError(m, 5, at);
    }
    if (column && (*column < 1 || *column > kColumns)) RaiseRuntimeError(m, 5, at);
    if (visible && *visible != 0 && *visible != 1) RaiseRuntimeError(m, 5, at);
    if (row) c.row = *row;
    if (column) c.column = *column;
    if (visible) c.cursorVisible = *visible == 1;
}

void SetColors(Machine& m, std::optional<int> foreground, std::optional<int> background, std::optional<int> border,
               CallSite at) {
    ConsoleState& c = m.console;
    if (!foreground && !background && !border) RaiseRuntimeError(m, 5, at);
    if (OutOfByteRange(foreground) || OutOfByteRange(background) || OutOfByteRange(border)) RaiseRuntimeError(m, 5, at);
    if ((foreground && *foreground > 31) || (background && *background > 15) || (border && *border > 15))
        RaiseRuntimeError(m, 5, at);
    if (foreground) c.foreground = *foreground;
    if (background) c.background = *background;
    if (border) c.border = *border;
    // Worked out from the stored pair, so changing one colour keeps the other. Cells already on
    // the screen are not recoloured.
    c.attribute = ConsoleAttribute(c.foreground, c.background);
}

void PrintText(Machine& m, const Text& text, bool endLine, CallSite) {
    WriteItem(m, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), endLine, true);
}

void PrintNumber(Machine& m, std::int16_t value, bool endLine, CallSite) {
    // The sign place (a blank or "-"), the digits, one trailing blank.
    std::uint8_t item[8];
    // Filled from the back, as the digits come out lowest first. The longest item, "-32768 ",
    // takes seven of the eight bytes.
    std::uint8_t* end = item + sizeof item;
    std::uint8_t* p = end;
    *--p = ' ';
    // Widened to int before the sign is changed, since 32768 does not fit in 16 bits.
    int magnitude = value < 0 ? -static_cast<int>(value) : value;
    // Runs at least once, so 0 still prints its digit.
    do {
        *--p = static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    *--p = value < 0 ? '-' : ' ';
    WriteItem(m, p, static_cast<std::size_t>(end - p), endLine, true);
}

void WriteCharacters(Machine& m, const Text& text) {
    // Without the fit check the text starts at the cursor even when it is too long for the rest of
    // the row.
    WriteItem(m, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false, false);
}

void WriteSystemOutput(Machine& m, const Text& text) {
    if (StreamMode(m)) {
        std::string out;
        for (char ch : text) {
            if (ch == '\r' || ch == '\n') {
                // Passed on as it comes, not widened to CR LF, so a CR LF pair stays one line end.
                // Other control codes go out as glyphs.
                out.push_back(ch);
                m.console.streamColumn = 1;
            } else {
                AppendGlyphUtf8(out, static_cast<std::uint8_t>(ch));
                ++m.console.streamColumn;
            }
        }
        m.host.writeStandardOutput(out);
        return;
    }
    // The system's teletype: characters keep the cell's colours; carriage
    // return and line feed move the console's cursor with it.  The text
    // window is not its own: it goes down to row 25 and scrolls the whole
    // screen only past it.
    ConsoleState& c = m.console;
    for (char ch : text) {
        if (ch == '\r') {
            c.column = 1;
        } else if (ch == '\n') {
            SystemLineFeed(m);
        } else {
            // Wraps through SystemLineFeed rather than EndLine, so that the text can go on into
            // row 25.
            if (c.column > kColumns) {
                SystemLineFeed(m);
                c.column = 1;
            }
            m.screen.character(c.row, c.column) = static_cast<std::uint8_t>(ch);
            ++c.column;
        }
    }
}

void EndStreamLine(Machine& m) {
    // At column 1 the line is already ended, so a second call writes nothing.
    if (!StreamMode(m) || m.console.streamColumn == 1) return;
    m.host.writeStandardOutput("\r\n");
    m.console.streamColumn = 1;
}

CursorView CurrentCursor(const Machine& m) {
    const ConsoleState& c = m.console;
    CursorView view;
    view.row = c.row;
    // The place one past the last column is shown on the last column; the console's own column is
    // left as it is.
    view.column = c.column > kColumns ? kColumns : c.column;
    // A shape set for input wins over cursorVisible, which counts only while that shape is Hidden.
    if (c.inputShape != CursorShape::Hidden) view.shape = c.inputShape;
    else view.shape = c.cursorVisible ? CursorShape::Underline : CursorShape::Hidden;
    return view;
}

void Present(Machine& m, PresentReason why) {
    // What is shown must not run ahead of the blocks still being written.
    m.host.present(m.screen, CurrentCursor(m), why);
}

void DrawFunctionKeyLine(Machine& m) {
    // Ten key numbers, each followed by an empty six-cell label in reverse video.
    for (int key = 1; key <= 10; ++key) {
        // Eight columns a key: key 1 starts at column 1 and key 10 at 73, ending at 80. Key 10
        // shows as "0".
        int column = (key - 1) * 8 + 1;
        m.screen.character(kFunctionKeyRow, column) = static_cast<std::uint8_t>('0' + key % 10);
        m.screen.attribute(kFunctionKeyRow, column) = 0x07;
        for (int k = 1; k <= 6; ++k) {
            m.screen.character(kFunctionKeyRow, column + k) = ' ';
            m.screen.attribute(kFunctionKeyRow, column + k) = 0x70;
        }
        m.screen.character(kFunctionKeyRow, column + 7) = ' ';
        m.screen.attribute(kFunctionKeyRow, column + 7) = 0x07;
    }
}

void HideFunctionKeyLine(Machine& m) {
    // With the flag off, SetCursor accepts this row and ClearCells blanks it instead of drawing
    // the keys.
    m.console.functionKeyLine = false;
    BlankRow(m, kFunctionKeyRow, m.console.attribute);
}

void BlankRow(Machine& m, int row, std::uint8_t attribute) {
    for (int column = 1; column <= kColumns; ++column) {
        m.screen.character(row, column) = ' ';
        m.screen.attribute(row, column) = attribute;
    }
}

}  // namespace linechop
