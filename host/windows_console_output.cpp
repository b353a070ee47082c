// The grid on the console's screen buffer, by WriteConsoleOutputW.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "host/windows_console_output.h"

#include <windows.h>

#include <algorithm>

#include "host/host_clock.h"
#include "host/windows_console_restore.h"

namespace linechop {
namespace {

// Applied after any growth, so a window stuck at 24 rows is accepted although the grid has 25.
constexpr int kMinimumRows = 24;
// The PC's blink: about 1.9 changes a second.
constexpr long long kBlinkIntervalNs = 267'000'000;
// The cursor's height in percent of the cell: a thin underline, a block.
constexpr DWORD kUnderlinePercent = 15;
constexpr DWORD kBlockPercent = 100;

// The edges of srWindow are inclusive, hence the + 1: Left 0 and Right 79 make 80 columns.
int WindowColumns(const CONSOLE_SCREEN_BUFFER_INFO& info) { return info.srWindow.Right - info.srWindow.Left + 1; }
int WindowRows(const CONSOLE_SCREEN_BUFFER_INFO& info) { return info.srWindow.Bottom - info.srWindow.Top + 1; }

// A window smaller than 80 x 25 made 80 x 25 where the console allows it,
// the buffer grown (never shrunk) to hold it.
void GrowWindow(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info) {
    const COORD largest = ::GetLargestConsoleWindowSize(output);
    // Where the display cannot hold 80 x 25 nothing is touched, and Begin judges the window as it
    // stands.
    if (largest.X < kColumns || largest.Y < kRows) return;
    const SHORT top = info.srWindow.Top;
    // The buffer grows before the window, since a window may not reach past its buffer. With top
    // 10 and 30 buffer rows, the height becomes 35.
    const COORD buffer{std::max<SHORT>(info.dwSize.X, kColumns), std::max<SHORT>(info.dwSize.Y, top + kRows)};
    if (buffer.X != info.dwSize.X || buffer.Y != info.dwSize.Y) ::SetConsoleScreenBufferSize(output, buffer);
    const SMALL_RECT window{0, top, kColumns - 1, static_cast<SHORT>(top + kRows - 1)};
    ::SetConsoleWindowInfo(output, TRUE, &window);
}

}  // namespace

bool ConsoleScreen::Begin(void* output, std::string& failure) {
    HANDLE out = static_cast<HANDLE>(output);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    CONSOLE_CURSOR_INFO cursor{};
    // Both reads come before the record is touched, so a failure here leaves nothing to restore.
    if (!::GetConsoleScreenBufferInfo(out, &info) || !::GetConsoleCursorInfo(out, &cursor)) {
        failure = "the console's screen buffer cannot be read";
        return false;
    }
    FoundConsole& found = ConsoleAsFound();
    found.bufferColumns = info.dwSize.X;
    found.bufferRows = info.dwSize.Y;
    found.windowLeft = info.srWindow.Left;
    found.windowTop = info.srWindow.Top;
    found.windowRight = info.srWindow.Right;
    found.windowBottom = info.srWindow.Bottom;
    found.cursorSize = cursor.dwSize;
    found.cursorVisible = cursor.bVisible != FALSE;
    // Set after the sizes and cursor: RestoreConsoleAsFound takes a non-null output as the sign
    // that those fields are filled in.
    found.output = out;
    if (WindowColumns(info) < kColumns || WindowRows(info) < kRows) {
        // Marked before the growth, so that a crash partway through still puts the sizes back.
        found.resized = true;
        GrowWindow(out, info);
        ::GetConsoleScreenBufferInfo(out, &info);
    }
    // `info` was read again after the growth, so this tests the size really obtained, not the one
    // asked for.
    if (WindowColumns(info) < kColumns || WindowRows(info) < kMinimumRows) {
        failure = "console too small: " + std::to_string(WindowColumns(info)) + " x " +
                  std::to_string(WindowRows(info)) + ", needs at least " + std::to_string(kColumns) + " x " +
                  std::to_string(kMinimumRows);
        // Undoes any growth and empties the record; begun_ is still false, so End will do nothing.
        RestoreConsoleAsFound();
        return false;
    }
    output_ = output;
    begun_ = true;
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    // With 30 buffer rows and the window's top at 6, 24 rows remain, and Render leaves out the
    // grid's last row.
    rows_ = std::min(kRows, info.dwSize.Y - top_);
    // The window cleared once, in the colours the console writes in.
    const DWORD width = static_cast<DWORD>(WindowColumns(info));
    // Covers the whole window, which may be wider or taller than the grid.
    for (int row = 0; row < WindowRows(info); ++row) {
        DWORD written = 0;
        const COORD at{info.srWindow.Left, static_cast<SHORT>(top_ + row)};
        ::FillConsoleOutputCharacterW(out, L' ', width, at, &written);
        ::FillConsoleOutputAttribute(out, info.wAttributes, width, at, &written);
    }
    nextBlinkNs_ = MonotonicNs() + kBlinkIntervalNs;
    return true;
}

void ConsoleScreen::End() {
    // The destructor calls this too; after a failed Begin or an earlier End there is nothing to
    // give back.
    if (!begun_) return;
    begun_ = false;
    HANDLE out = static_cast<HANDLE>(output_);
    // The blinking cells left shown, and the shell goes on at the start of
    // the line after the cursor's, or of the cursor's when it is there.
    if (!blinkShown_) {
        blinkShown_ = true;
        Render(false);
    }
    // Grid positions count from 1. A cursor at row 5, column 12 goes to row 6, column 1; one
    // already in column 1 keeps its row.
    int row = wantedCursor_.row, column = std::min(wantedCursor_.column, kColumns);
    if (column > 1) {
        row += 1;
        column = 1;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(out, &info)) {
        // Held to the buffer's last row, as the line below the cursor's may lie past the end.
        const int bufferRow = std::min<int>(top_ + row - 1, info.dwSize.Y - 1);
        ::SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(bufferRow)});
    }
    RestoreConsoleAsFound();
}

void ConsoleScreen::Show(const Screen& screen, const CursorView& cursor) {
    std::copy_n(screen.memory.begin(), wanted_.size(), wanted_.begin());
    wantedCursor_ = cursor;
    // Must be set before Render, which returns at once without it.
    haveWanted_ = true;
    Render(false);
    PlaceCursor();
}

void ConsoleScreen::Redraw() {
    // Forgets what the console is believed to show, even when no screen has come yet, so the next
    // drawing skips no cell or cursor shape as unchanged.
    shownValid_ = false;
    shapeKnown_ = false;
    if (!haveWanted_) return;
    Render(true);
    PlaceCursor();
}

int ConsoleScreen::MillisecondsToBlink() const {
    if (!haveWanted_) return -1;
    bool any = false;
    for (std::size_t i = 1; i < wanted_.size(); i += 2) any = any || (wanted_[i] & kBlinkBit) != 0;
    // With the blink in its blank phase a time is still given, so that ServiceBlink can turn it
    // back to shown.
    if (!any && blinkShown_) return -1;
    const long long left = nextBlinkNs_ - MonotonicNs();
    // Rounded up, so a wait does not end just before the change is due: 1 ns left gives 1 ms.
    return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

void ConsoleScreen::ServiceBlink() {
    const long long now = MonotonicNs();
    if (now < nextBlinkNs_) return;
    // Counted from now, not from the missed time, so a late call turns the cells once instead of
    // catching up.
    nextBlinkNs_ = now + kBlinkIntervalNs;
    blinkShown_ = !blinkShown_;
    if (haveWanted_) Render(false);
}

// Each row's stretch from its first changed cell to its last, in one write.
void ConsoleScreen::Render(bool everything) {
    if (!haveWanted_) return;
    HANDLE out = static_cast<HANDLE>(output_);
    std::array<CHAR_INFO, kColumns> line{};
    for (int row = 0; row < rows_; ++row) {
        // last stays -1 when no cell differs, and the row is then skipped.
        int first = kColumns, last = -1;
        std::array<ConsoleCell, kColumns> cells;
        for (int column = 0; column < kColumns; ++column) {
            const std::size_t at = static_cast<std::size_t>(row * kColumns + column);
            // Two bytes a cell, the attribute second: row 1, column 2 (from 0) is cell 82, bytes
            // 164 and 165.
            cells[column] = ConsoleCellOf(wanted_[at * 2], wanted_[at * 2 + 1], blinkShown_);
            if (everything || !shownValid_ || !(cells[column] == shown_[at])) {
                first = std::min(first, column);
                last = column;
            }
        }
        if (last < 0) continue;
        // Changes at columns 10 and 14 send 10 to 14, the unchanged cells between included. Cells
        // of `line` outside the stretch may be left from an earlier row, but the region excludes
        // them.
        for (int column = first; column <= last; ++column) {
            line[column].Char.UnicodeChar = static_cast<WCHAR>(cells[column].character);
            line[column].Attributes = cells[column].attributes;
            shown_[static_cast<std::size_t>(row * kColumns + column)] = cells[column];
        }
        SMALL_RECT region{static_cast<SHORT>(left_ + first), static_cast<SHORT>(top_ + row),
                          static_cast<SHORT>(left_ + last), static_cast<SHORT>(top_ + row)};
        ::WriteConsoleOutputW(out, line.data(), COORD{kColumns, 1}, COORD{static_cast<SHORT>(first), 0}, &region);
    }
    shownValid_ = true;
}

void ConsoleScreen::PlaceCursor() {
    HANDLE out = static_cast<HANDLE>(output_);
    const CursorView& c = wantedCursor_;
    // The shape is sent only when it differs or is not known; shape_ starts as Hidden without the
    // console having been told so.
    if (!shapeKnown_ || c.shape != shape_) {
        CONSOLE_CURSOR_INFO info{};
        info.bVisible = c.shape == CursorShape::Hidden ? FALSE : TRUE;
        info.dwSize = c.shape == CursorShape::Block ? kBlockPercent : kUnderlinePercent;
        ::SetConsoleCursorInfo(out, &info);
        shape_ = c.shape;
        shapeKnown_ = true;
    }
    if (c.shape == CursorShape::Hidden) return;
    // With 24 rows held, a cursor on row 25 is placed on row 24.
    const int row = std::clamp(c.row, 1, rows_), column = std::clamp(c.column, 1, kColumns);
    ::SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)});
}

}  // namespace linechop
