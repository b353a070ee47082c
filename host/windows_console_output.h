// The Windows console host's screen: the grid drawn as cells of the
// console's screen buffer, 80 x 25 from the top-left of the window, each
// frame writing only the rows' stretches that changed; the cursor's place
// and shape; blink done here, the blinking cells redrawn blank and back on
// a timer, since the console has none.  What the console was like at the
// start (window, buffer size, cursor) is put back at the end, and by the
// crash handler should the program crash.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/screen.h"
#include "host/windows_cells.h"

namespace linechop {

class ConsoleScreen {
public:
    ConsoleScreen() = default;
    ~ConsoleScreen() { End(); }
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    // Takes the console's screen buffer (a HANDLE): a window of at least
    // 80 x 24 (one smaller is made 80 x 25 where the console allows it),
    // cleared once.  False, with why in `failure`, where it cannot be had;
    // the console is then as it was.
    bool Begin(void* output, std::string& failure);
    // Gives the console back: sizes and cursor as found; the last screen
    // stays, and the cursor goes to the start of a line below it.
    void End();

    void Show(const Screen& screen, const CursorView& cursor);
    // The window or the buffer changed size: the whole grid drawn again.
    void Redraw();
    // Milliseconds until the blinking cells change, -1 when none blink.
    int MillisecondsToBlink() const;
    // The blinking cells turned if it is time.
    void ServiceBlink();

private:
    void Render(bool everything);
    void PlaceCursor();

    void* output_ = nullptr;
    bool begun_ = false;
    int left_ = 0, top_ = 0;  // where row 1, column 1 is in the buffer
    int rows_ = kRows;        // the rows the buffer holds from top_ (24 or 25)
    std::array<std::uint8_t, kRows * kColumns * 2> wanted_{};
    CursorView wantedCursor_;
    bool haveWanted_ = false;
    std::array<ConsoleCell, kRows * kColumns> shown_{};
    bool shownValid_ = false;
    bool blinkShown_ = true;
    long long nextBlinkNs_ = 0;
    CursorShape shape_ = CursorShape::Hidden;
    bool shapeKnown_ = false;
};

}  // namespace linechop
