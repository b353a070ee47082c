#include "host/terminal_output.h"

#include <algorithm>
#include <cstring>

#include "host/cp437.h"
#include "host/file_calls.h"
#include "host/signals.h"

namespace linechop {
namespace {

// The PC's colour numbers in the terminal's order (PC 1 is blue, terminal 1 red).
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Select graphic rendition for a cell attribute: blink, foreground 0..15
// (8..15 as the bright colours), background 0..7.
void AppendAttribute(std::string& out, std::uint8_t attribute) {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    out += "\x1b[0;";
    if (attribute & 0x80) out += "5;";
    out += std::to_string((foreground < 8 ? 30 : 90) + kTerminalColour[foreground & 7]);
    out += ';';
    out += std::to_string(40 + kTerminalColour[background]);
    out += 'm';
}

}  // namespace

// A closed or broken stream (the terminal gone) loses the rest; a terminating
// signal ends every wait on one.
void WriteTerminal(int fd, std::string_view bytes) {
    StopsHeld held;
    WriteToStream(fd, bytes);
}

void FrameWriter::Begin(int fd, int rows, int columns, GlyphSet glyphs) {
    fd_ = fd;
    glyphs_ = glyphs;
    terminalRows_ = rows;
    terminalColumns_ = columns;
}

void FrameWriter::Show(const Screen& screen, const CursorView& cursor, bool followCursor) {
    std::memcpy(wanted_.data(), screen.memory.data(), wanted_.size());
    wantedCursor_ = cursor;
    haveWanted_ = true;
    following_ = followCursor;
    std::string out;
    if (followCursor) FollowCursor(out);
    Render(std::move(out));
}

// The first row shown that puts the cursor's row on the terminal, moving as
// little as it can from the rows shown now.
int FrameWriter::TopForCursor() const {
    const int lowest = std::max(0, kRows - terminalRows_);
    int top = top_;
    if (wantedCursor_.row > top + terminalRows_) top = wantedCursor_.row - terminalRows_;
    else if (wantedCursor_.row <= top) top = wantedCursor_.row - 1;
    return std::clamp(top, 0, lowest);
}

void FrameWriter::FollowCursor(std::string& out) {
    const int top = TopForCursor();
    if (top > top_) {
        ScrollDownTo(out, top);
    } else if (top < top_) {
        top_ = top;  // back up: drawn anew from the top
        clearFirst_ = true;
    }
}

// The terminal scrolls up a line at a time until its first row is the
// screen's row top + 1; each row that comes in at the bottom is drawn next.
void FrameWriter::ScrollDownTo(std::string& out, int top) {
    while (top_ < top) {
        out += "\x1b[0m";  // a scrolled-in line takes the colours in use
        attribute_ = -1;
        MoveTo(out, terminalRows_, 1);
        out += '\n';
        ++top_;
        rowStale_[static_cast<std::size_t>(top_ + terminalRows_ - 1)] = true;
    }
}

void FrameWriter::Redraw(int rows, int columns) {
    terminalRows_ = rows;
    terminalColumns_ = columns;
    top_ = std::clamp(top_, 0, std::max(0, kRows - terminalRows_));
    if (haveWanted_ && following_) top_ = TopForCursor();
    clearFirst_ = true;
    if (haveWanted_) Render();
}

std::string_view FrameWriter::ToLineStart() const { return haveWanted_ && cursorColumn_ != 1 ? "\r\n" : ""; }

void FrameWriter::MoveTo(std::string& out, int row, int column) {
    if (cursorRow_ == row && cursorColumn_ == column) return;
    out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
    cursorRow_ = row;
    cursorColumn_ = column;
}

void FrameWriter::AppendCell(std::string& out, std::size_t offset, bool& lineDrawing) {
    const std::uint8_t character = wanted_[offset];
    const std::uint8_t attribute = wanted_[offset + 1];
    if (attribute != attribute_) {
        AppendAttribute(out, attribute);
        attribute_ = attribute;
    }
    if (glyphs_ == GlyphSet::Utf8) {
        AppendGlyphUtf8(out, character);
    } else if (const char line = LineDrawingGlyph(character)) {
        if (!lineDrawing) out += "\x1b(0";
        lineDrawing = true;
        out.push_back(line);
    } else {
        if (lineDrawing) out += "\x1b(B";
        lineDrawing = false;
        out.push_back(AsciiStandIn(character));
    }
}

void FrameWriter::ScrollToCursor() {
    if (!haveWanted_ || wantedCursor_.row <= top_ + terminalRows_) return;
    std::string out;
    ScrollDownTo(out, wantedCursor_.row - terminalRows_);
    Render(std::move(out));
}

void FrameWriter::Render(std::string out) {
    if (clearFirst_) {
        // Nothing of the terminal's state is taken as known: after a stop
        // the shell had it, and the cursor is shown again only if wanted.
        out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
        clearFirst_ = false;
        shownValid_ = false;
        attribute_ = -1;
        cursorRow_ = cursorColumn_ = 0;
        cursorShown_ = false;
        shape_ = CursorShape::Hidden;
    }
    const int lastRow = std::min(kRows, top_ + terminalRows_);
    const int columns = std::min(kColumns, terminalColumns_);
    bool lineDrawing = false;  // the terminal's character set is the line-drawing one
    for (int row = top_ + 1; row <= lastRow; ++row) {
        const bool stale = !shownValid_ || rowStale_[static_cast<std::size_t>(row - 1)];
        rowStale_[static_cast<std::size_t>(row - 1)] = false;
        for (int column = 1; column <= columns; ++column) {
            const std::size_t i = Screen::offset(row, column);
            const std::uint8_t character = wanted_[i];
            const std::uint8_t attribute = wanted_[i + 1];
            if (!stale && shown_[i] == character && shown_[i + 1] == attribute) continue;
            MoveTo(out, row - top_, column);
            AppendCell(out, i, lineDrawing);
            shown_[i] = character;
            shown_[i + 1] = attribute;
            // After the terminal's last column its cursor waits to wrap: not known.
            if (column >= terminalColumns_) cursorRow_ = cursorColumn_ = 0;
            else ++cursorColumn_;
        }
    }
    if (lineDrawing) out += "\x1b(B";
    shownValid_ = true;

    const CursorView& cursor = wantedCursor_;
    const int cursorRow = cursor.row - top_;  // on the terminal
    const bool inside = cursorRow >= 1 && cursorRow <= terminalRows_ && cursor.column <= terminalColumns_;
    if (cursor.shape != CursorShape::Hidden && inside) {
        if (cursor.shape != shape_) {
            out += cursor.shape == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
            shape_ = cursor.shape;
            shapeChanged_ = true;
        }
        MoveTo(out, cursorRow, cursor.column);
        if (!cursorShown_) out += "\x1b[?25h";
        cursorShown_ = true;
    } else {
        if (cursorShown_) out += "\x1b[?25l";
        cursorShown_ = false;
        // Hidden, it still stands where the console's cursor is, so that
        // whatever comes after the program continues there.
        MoveTo(out, std::clamp(cursorRow, 1, terminalRows_), std::min(cursor.column, terminalColumns_));
    }
    WriteTerminal(fd_, out);
    NoteCursorAtLineStart(cursorColumn_ == 1);
}

}  // namespace linechop
