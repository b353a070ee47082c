// The keyboard line editor.  The line is kept in a buffer of at most 255
// characters and echoed from the cell where input started, wrapping onto
// further rows like printed text.  The echo is redrawn from the first changed
// character; cells a shorter line no longer uses are blanked.
#include "runtime/line_editor.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "runtime/console.h"
#include "runtime/run_end.h"

namespace linechop {
namespace {

constexpr int kLineLimit = 255;
// Typed characters taken from the keys typed ahead before the echo is redrawn.
constexpr int kTypedPerRedraw = 16;
constexpr int kClean = std::numeric_limits<int>::max();

constexpr Key kEnterKey{13, 0x1C};

enum class Action {
    Store,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    Erase,
    Tab,
    ToggleInsert,
    ToggleFunctionKeys,
    LineFeed,  // ignored, but back to overwrite
    Ignore,
    Break,
    Refuse,
};

Action ActionOf(const Key& key) {
    if (key.code == 0) {
        switch (key.scan) {
            case scan::Break: return Action::Break;
            case scan::Del: return Action::Delete;
            case scan::Left: return Action::Left;
            case scan::Right: return Action::Right;
            case scan::Home: return Action::Home;
            case scan::End: return Action::End;
            case scan::CtrlLeft: return Action::WordLeft;
            case scan::CtrlRight: return Action::WordRight;
            case scan::CtrlEnd: return Action::DeleteToEnd;
            case scan::Ins: return Action::ToggleInsert;
            case scan::F11:
            case scan::F12: return Action::Ignore;
            default:
                if (key.scan >= scan::F1 && key.scan <= scan::F10) return Action::Ignore;
                return Action::Refuse;
        }
    }
    // clang-format off
    switch (key.code) {
        case 1: case 4: case 15: case 16: case 17: case 19:
        case 22: case 23: case 24: case 25: case 26:
            return Action::Store;  // Ctrl-A, D, O, P, Q, S, V to Z are typed as characters
        case 2: return Action::WordLeft;
        case 3: return Action::Break;
        case 5: return Action::DeleteToEnd;
        case 6: return Action::WordRight;
        case 8: return Action::Backspace;
        case 9: return Action::Tab;
        case 10: return Action::LineFeed;
        case 11: return Action::Home;
        case 13: return Action::Enter;
        case 14: return Action::End;
        case 18: return Action::ToggleInsert;
        case 20: return Action::ToggleFunctionKeys;
        case 21: case 27: return Action::Erase;
        case 28: return Action::Right;
        case 29: return Action::Left;
        default:
            return key.code >= 32 ? Action::Store : Action::Refuse;  // Ctrl-G, L, ^, _
    }
    // clang-format on
}

bool SwitchesToOverwrite(Action action) {
    // clang-format off
    switch (action) {
        case Action::Enter: case Action::Left: case Action::Right: case Action::Home: case Action::End:
        case Action::WordLeft: case Action::WordRight: case Action::DeleteToEnd: case Action::Erase:
        case Action::LineFeed: case Action::Break:
            return true;
        default:
            return false;
    }
    // clang-format on
}

bool IsWordCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// One line being edited, and its echo on the screen.  The echo is made of
// segments: segment 0 runs from the start cell to the end of its row (empty
// when the start cell is the pending column 81), every further segment is a
// whole row; rows[s] is the screen row segment s is on.
struct LineEdit {
    explicit LineEdit(Machine& machine) : m(machine), startColumn(machine.console.column), rows{machine.console.row} {}

    Machine& m;
    Text buffer;
    int position = 0;
    bool insert = false;
    int startColumn;
    std::vector<int> rows;
    int shown = 0;           // cells of the echo in use on the screen
    int dirtyFrom = kClean;  // the first character whose cell may be out of date

    int length() const { return static_cast<int>(buffer.size()); }
};

struct Cell {
    std::size_t segment;
    int column;
};

Cell CellOf(const LineEdit& e, int index) {
    const int firstRow = kColumns + 1 - e.startColumn;
    if (index < firstRow) return {0, e.startColumn + index};
    const int rest = index - firstRow;
    return {static_cast<std::size_t>(1 + rest / kColumns), rest % kColumns + 1};
}

// Rows for the echo up to segment s: the row below the last one, or, from
// row 24 or 25, row 24 after the text window has scrolled (as a line end does).
void EnsureRows(LineEdit& e, std::size_t segment) {
    while (e.rows.size() <= segment) {
        int last = e.rows.back();
        if (last >= kTextWindowBottom) {
            ScrollTextWindow(e.m);
            for (int& row : e.rows)
                if (row <= kTextWindowBottom) --row;
            e.rows.push_back(kTextWindowBottom);
        } else {
            e.rows.push_back(last + 1);
        }
    }
}

void MarkDirty(LineEdit& e, int from) { e.dirtyFrom = std::min(e.dirtyFrom, from); }

// Writes cells [from, to) of the echo: the buffer's characters, blanks past its end.
void DrawCells(LineEdit& e, int from, int to) {
    int index = from;
    while (index < to) {
        Cell cell = CellOf(e, index);
        const int run = std::min(to - index, kColumns - cell.column + 1);
        EnsureRows(e, cell.segment);
        const int row = e.rows[cell.segment];
        if (row >= 1) {
            Text piece;
            for (int k = index; k < index + run; ++k)
                piece.push_back(k < e.length() ? e.buffer[static_cast<std::size_t>(k)] : ' ');
            e.m.console.row = row;
            e.m.console.column = cell.column;
            WriteCharacters(e.m, piece);
        }
        index += run;
    }
}

bool Streaming(const LineEdit& e) { return !e.m.standardOutputIsConsole; }

// Brings the echo on the screen up to date with the buffer.
void Redraw(LineEdit& e) {
    if (!Streaming(e)) {
        const int end = std::max(e.length(), e.shown);
        if (e.dirtyFrom < end) DrawCells(e, e.dirtyFrom, end);
    }
    e.shown = e.length();
    e.dirtyFrom = kClean;
}

// The console's cursor to the edit position: on the character there, or just
// after the last one (the pending column 81 when that ends a row).
void PlaceCursor(LineEdit& e) {
    if (Streaming(e)) return;
    int row = e.rows.front();
    int column = e.startColumn;
    if (e.position < e.length()) {
        Cell cell = CellOf(e, e.position);
        row = e.rows[cell.segment];
        column = cell.column;
    } else if (e.length() > 0) {
        Cell last = CellOf(e, e.length() - 1);
        row = e.rows[last.segment];
        column = last.column + 1;
    }
    e.m.console.row = std::max(row, 1);
    e.m.console.column = column;
}

// A typed character at the edit position; false (with a beep) when the line is full.
bool Store(LineEdit& e, char c) {
    const auto at = static_cast<std::size_t>(e.position);
    if (!e.insert && e.position < e.length()) {
        e.buffer[at] = c;
    } else {
        if (e.length() >= kLineLimit) {
            e.m.host.beep();
            return false;
        }
        e.buffer.insert(at, 1, c);
    }
    MarkDirty(e, e.position);
    ++e.position;
    return true;
}

void EraseAt(LineEdit& e, int index) {
    e.buffer.erase(static_cast<std::size_t>(index), 1);
    MarkDirty(e, index);
}

void ToggleFunctionKeyLine(Machine& m) {
    if (m.console.functionKeyLine) {
        HideFunctionKeyLine(m);
        return;
    }
    m.console.functionKeyLine = true;
    DrawFunctionKeyLine(m);
}

// Does what the key asks; true when the line is accepted.
bool Apply(LineEdit& e, const Key& key, Action action) {
    if (SwitchesToOverwrite(action)) e.insert = false;
    auto wordAt = [&e](int index) { return IsWordCharacter(e.buffer[static_cast<std::size_t>(index)]); };
    switch (action) {
        case Action::Store: Store(e, static_cast<char>(key.code)); break;
        case Action::Enter: return true;
        case Action::Backspace:
            if (e.length() == 0) break;
            if (e.position > 0) --e.position;
            EraseAt(e, e.position);
            break;
        case Action::Delete:
            if (e.position < e.length()) EraseAt(e, e.position);
            break;
        case Action::Left:
            if (e.position > 0) --e.position;
            break;
        case Action::Right:
            if (e.position < e.length()) ++e.position;
            else Store(e, ' ');
            break;
        case Action::Home: e.position = 0; break;
        case Action::End: e.position = e.length(); break;
        case Action::WordLeft:
            while (e.position > 0 && !wordAt(e.position - 1)) --e.position;
            while (e.position > 0 && wordAt(e.position - 1)) --e.position;
            break;
        case Action::WordRight:
            while (e.position < e.length() && wordAt(e.position)) ++e.position;
            while (e.position < e.length() && !wordAt(e.position)) ++e.position;
            break;
        case Action::DeleteToEnd:
            if (e.position < e.length()) {
                e.buffer.resize(static_cast<std::size_t>(e.position));
                MarkDirty(e, e.position);
            }
            break;
        case Action::Erase:
            e.buffer.clear();
            e.position = 0;
            MarkDirty(e, 0);
            break;
        case Action::Tab:
            for (int blanks = 8 - e.position % 8; blanks > 0; --blanks)
                if (!Store(e, ' ')) break;
            break;
        case Action::ToggleInsert: e.insert = !e.insert; break;
        case Action::ToggleFunctionKeys: ToggleFunctionKeyLine(e.m); break;
        case Action::LineFeed:
        case Action::Ignore: break;
        case Action::Break: break;  // handled by the caller
        case Action::Refuse: e.m.host.beep(); break;
    }
    return false;
}

// The next key from the keyboard.  The echo is brought up to date and shown
// before every real wait; typed characters already waiting are taken in a
// batch of up to 16 before the echo is redrawn.
Key NextKeyboardKey(LineEdit& e, bool& batching, int& typedSinceRedraw, CallSite at) {
    Machine& m = e.m;
    for (;;) {
        if (!(batching && typedSinceRedraw < kTypedPerRedraw && m.host.keyReady())) {
            Redraw(e);
            PlaceCursor(e);
            m.console.inputShape = e.insert ? CursorShape::Block : CursorShape::Underline;
            Present(m, PresentReason::KeyWait);
            typedSinceRedraw = 0;
        }
        Key key;
        KeyStatus status = m.host.readKey(key);
        m.console.inputShape = CursorShape::Hidden;
        if (status == KeyStatus::Key) return key;
        Redraw(e);
        PlaceCursor(e);
        if (status == KeyStatus::NoKeyboard) RaiseRuntimeError(m, 62, at);
        CheckSignals(m);
        batching = false;
    }
}

// The next character of a redirected standard input, as the key of that code.
Key NextInputKey(LineEdit& e, CallSite at) {
    Machine& m = e.m;
    Redraw(e);
    PlaceCursor(e);
    Present(m, PresentReason::Progress);
    int byte = m.host.readStandardInput();
    if (byte < 0) {
        CheckSignals(m);
        RaiseRuntimeError(m, 62, at);
    }
    if (byte == 13) return kEnterKey;
    if (byte == 0) return Key{0, 0xFF};  // not a key: refused
    return Key{static_cast<std::uint8_t>(byte), 0};
}

// While the editor reads the keyboard, the terminal's job-control keys are
// its own keys (Ctrl-C the break, Ctrl-\ right, Ctrl-Z a character).
class KeyboardTaken {
public:
    explicit KeyboardTaken(Machine& m) : host_(m.host), taken_(m.standardInputIsConsole) {
        if (taken_) host_.setLineEditorReading(true);
    }
    ~KeyboardTaken() { Release(); }
    KeyboardTaken(const KeyboardTaken&) = delete;
    KeyboardTaken& operator=(const KeyboardTaken&) = delete;
    void Release() {
        if (taken_) host_.setLineEditorReading(false);
        taken_ = false;
    }

private:
    Host& host_;
    bool taken_;
};

}  // namespace

Text ReadKeyboardLine(Machine& m, const Text& prompt, bool endLine, CallSite at) {
    WriteCharacters(m, prompt);
    LineEdit e(m);
    KeyboardTaken keyboard(m);
    bool batching = false;
    int typedSinceRedraw = 0;
    for (;;) {
        Key key = m.standardInputIsConsole ? NextKeyboardKey(e, batching, typedSinceRedraw, at) : NextInputKey(e, at);
        const Action action = ActionOf(key);
        if (action == Action::Break) {
            e.insert = false;
            e.position = e.length();
            Redraw(e);
            PlaceCursor(e);
            if (Streaming(e)) WriteCharacters(m, e.buffer);
            // Keys typed after the break are dropped with the rest; the wait
            // for the last key is the terminal's again.
            m.host.discardTypeahead();
            keyboard.Release();
            ReportBreak(m);
        }
        if (Apply(e, key, action)) break;
        batching = action == Action::Store;
        if (batching) ++typedSinceRedraw;
    }
    Redraw(e);
    PlaceCursor(e);
    if (Streaming(e)) {
        WriteCharacters(m, endLine ? e.buffer + "\r" : e.buffer);
    } else if (endLine) {
        EndLine(m);
    }
    return e.buffer;
}

}  // namespace linechop
