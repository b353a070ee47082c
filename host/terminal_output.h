// The terminal host's output: the 80 x 25 grid drawn at the terminal's
// top-left, each frame sending only the cells that changed (the writer
// remembers where the terminal's cursor is and which colours it writes in),
// in one write.  A terminal of fewer rows shows the top rows, unless the run
// waits for a key on a row below them: the terminal then scrolls until that
// row shows.  The glyphs go out in UTF-8, or for a terminal without it
// as the VT100 line-drawing set (frames) and ASCII look-alikes (the rest).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/screen.h"

namespace linechop {

// A write to the terminal, whole unless the terminal has gone; a stop waits
// for its end.
void WriteTerminal(int fd, std::string_view bytes);

enum class GlyphSet : std::uint8_t { Utf8, LineDrawing };

class FrameWriter {
public:
    void Begin(int fd, int rows, int columns, GlyphSet glyphs);

    // Draws the frame: the cells that changed since the last one, then the
    // cursor.  With followCursor (a key is awaited) the rows shown are ones
    // the cursor is on.
    void Show(const Screen& screen, const CursorView& cursor, bool followCursor = false);
    // The terminal's size changed (or what it shows is not known): the
    // terminal is cleared and the last frame drawn whole, at once.
    void Redraw(int rows, int columns);
    // The last frame stays for the shell.  A cursor below the terminal's last
    // row (row 25 on a terminal of 24) scrolls the terminal up until its row
    // shows, drawn, so that the shell goes on where the program left off.
    void ScrollToCursor();
    // Whether a cursor shape was set, which the end must put back.
    bool ShapeChanged() const { return shapeChanged_; }
    // What takes the terminal's cursor to the start of a line, for the shell
    // that comes after: nothing when it is there, else a line end.
    std::string_view ToLineStart() const;

private:
    void Render(std::string out = {});
    void AppendCell(std::string& out, std::size_t offset, bool& lineDrawing);
    void MoveTo(std::string& out, int row, int column);
    int TopForCursor() const;
    void FollowCursor(std::string& out);
    void ScrollDownTo(std::string& out, int top);

    int fd_ = -1;
    GlyphSet glyphs_ = GlyphSet::Utf8;
    std::array<std::uint8_t, kRows * kColumns * 2> wanted_{};
    CursorView wantedCursor_;
    bool haveWanted_ = false;
    std::array<std::uint8_t, kRows * kColumns * 2> shown_{};
    bool shownValid_ = false;
    std::array<bool, kRows> rowStale_{};  // rows the terminal does not show as shown_ has them
    int top_ = 0;                         // the rows above the terminal's first one
    bool following_ = false;              // the last frame followed the cursor
    bool clearFirst_ = false;
    int terminalRows_ = kRows, terminalColumns_ = kColumns;
    int cursorRow_ = 0, cursorColumn_ = 0;  // the terminal's cursor; 0: not known
    int attribute_ = -1;                    // the colours the terminal writes in; -1: not known
    bool cursorShown_ = false;
    CursorShape shape_ = CursorShape::Hidden;
    bool shapeChanged_ = false;
};

}  // namespace linechop
