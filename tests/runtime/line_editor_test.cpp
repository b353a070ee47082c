// The keyboard line editor on the simulated host: every key of its table, the
// edges (a full line, Right at the end, Enter in the middle), the echo on the
// screen after deletions and wraps, the cursor at each wait, the break, and
// redirected input and output.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sim_host.h"
#include "runtime/console.h"
#include "runtime/line_editor.h"
#include "runtime/run_end.h"
#include "support/stub_host.h"

namespace linechop {
namespace {

// One call of ReadKeyboardLine from a given cell with keys typed ahead.
struct Edit {
    // Host and machine live on the heap because the Machine is built on *host: moving an Edit out
    // of RunEdit moves the pointers and leaves both objects at their addresses.
    std::unique_ptr<SimHost> host;
    std::unique_ptr<Machine> m;
    // RunEdit sets exactly one of line and status, so a test asserts the one it expects before it
    // dereferences it.
    std::optional<Text> line;   // the line handed back, if the call returned
    std::optional<int> status;  // the run's exit status, if the call ended the run

    // Columns count from 1 and both ends are included: Row(10, 5, 7) gives three characters.
    // Blanks are kept, so an expected text has to spell out the cells a deletion freed.
    std::string Row(int row, int from = 1, int to = kColumns) const {
        std::string s;
        for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(m->screen.character(row, c)));
        return s;
    }
};

// A script that does not parse fails the test but does not stop it, since a function that returns
// a value cannot use ASSERT.
std::vector<Key> Keys(const std::string& script) {
    std::vector<Key> keys;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(script, keys, error)) << error;
    return keys;
}

SimOptions Typed(const std::string& script, bool recordWaits = false) {
    SimOptions options;
    options.keys = Keys(script);
    options.recordWaits = recordWaits;
    return options;
}

// The default cell leaves 76 columns on row 10, so the short lines of most tests neither wrap nor
// scroll. Tests of the edges pass a cell of their own.
Edit RunEdit(const std::string& script, int row = 10, int column = 5, bool recordWaits = true) {
    Edit e;
    e.host = std::make_unique<SimHost>(Typed(script, recordWaits));
    e.m = std::make_unique<Machine>(*e.host, "");
    SetCursor(*e.m, row, column);
    // The end of a run arrives as an exception. Catching it here keeps the host and the machine
    // alive, so that the screen can be looked at after a break or an error.
    try {
        e.line = ReadKeyboardLine(*e.m, "", true);
    } catch (const RunEnded& end) {
        e.status = end.status;
    }
    return e;
}

std::string Visible(const std::string& s) {
    std::string out;
    // The bytes are taken as unsigned: as a signed char, 0x82 would be negative and would print
    // with leading f digits, more than the buffer holds. As it is, an escape takes four characters
    // and the closing zero.
    for (unsigned char c : s) {
        if (c < 32 || c > 126) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

struct LineCase {
    const char* script;
    std::string line;
    int beeps = 0;
};

TEST(LineEditor, EveryKeyOfTheTable) {
    // Editing starts in overwrite mode, so the X replaces the character the cursor landed on and
    // shows where a move went: "one two<C-Left>X" gives "one Xwo". Tab stops lie every eight
    // characters from the start of the line, not of the row: "abc<Tab>" adds five blanks although
    // the line starts in column 5. In overwrite mode Tab blanks what it passes, in insert mode it
    // pushes it right. Backspace at the start of the line deletes the character under the cursor.
    const std::vector<LineCase> cases = {
        {"abc<Enter>", "abc"},
        {"<Enter>", ""},
        // overwrite and insert
        {"abc<Home>X<Enter>", "Xbc"},
        {"abc<Home><Ins>X<Enter>", "Xabc"},
        {"abc<Home><C-r>X<Enter>", "Xabc"},
        {"abc<Home><Ins><Ins>X<Enter>", "Xbc"},
        // deletions
        {"abc<BS><Enter>", "ab"},
        {"abc<Left><BS><Enter>", "ac"},
        {"abc<Home><BS><Enter>", "bc"},
        {"<BS><Enter>", ""},
        {"abc<Left><Left><Del><Enter>", "ac"},
        {"abc<Del><Enter>", "abc"},
        {"abcdef<Home><Right><Right><C-End><Enter>", "ab"},
        {"abcdef<Home><Right><Right><C-e><Enter>", "ab"},
        {"abc<Esc>xy<Enter>", "xy"},
        {"abc<C-u><Enter>", ""},
        // moves
        {"abc<Left>X<Enter>", "abX"},
        {"abc<C-]>X<Enter>", "abX"},
        {"<Left>a<Enter>", "a"},
        {"abc<Home><Right>X<Enter>", "aXc"},
        {"abc<Home><C-\\>X<Enter>", "aXc"},
        {"ab<Right>c<Enter>", "ab c"},
        {"ab<C-\\>c<Enter>", "ab c"},
        {"abc<C-k>X<Enter>", "Xbc"},
        {"abc<Home><End>X<Enter>", "abcX"},
        {"abc<Home><C-n>X<Enter>", "abcX"},
        {"one two<C-Left>X<Enter>", "one Xwo"},
        {"one two  <C-b>X<Enter>", "one Xwo  "},
        {"ab-cd<C-Left><C-Left>X<Enter>", "Xb-cd"},
        {"a1_b2<C-Left>X<Enter>", "a1_X2"},
        {"one two<Home><C-Right>X<Enter>", "one Xwo"},
        {"one two<Home><C-f><C-f>X<Enter>", "one twoX"},
        {"  one<Home><C-f>X<Enter>", "  Xne"},
        // blanks
        {"<Tab>x<Enter>", "        x"},
        {"abc<Tab>x<Enter>", "abc     x"},
        {"abcdefgh<Tab>x<Enter>", "abcdefgh        x"},
        {"abcd<Home><Ins><Tab><Enter>", "        abcd"},
        {"abcdefghij<Home><Tab><Enter>", "        ij"},
        // Ctrl letters typed as characters
        {"<C-a><C-d><C-o><C-p><C-q><C-s><C-v><C-w><C-x><C-y><C-z><Enter>",
         "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"},
        {"\xc3\xa9\xe2\x96\x91<Enter>", "\x82\xb0"},
        // ignored, and refused with a beep
        {"a<F1><F10><F11><F12><C-j>b<Enter>", "ab"},
        {"a<Up><Down><C-g><C-l><C-Home><C-PgDn><C-PgUp><PgUp><PgDn><A-x><A-1><S-Tab>b<Enter>", "ab", 12},
        // the edges
        {"abcdef<Left><Left><Left><Enter>", "abcdef"},
        {"abc<Esc><Enter>", ""},
    };
    for (const LineCase& c : cases) {
        // A new host for each case starts the count of beeps at zero.
        Edit e = RunEdit(c.script);
        ASSERT_TRUE(e.line) << c.script;
        EXPECT_EQ(Visible(*e.line), Visible(c.line)) << c.script;
        EXPECT_EQ(e.host->beeps(), c.beeps) << c.script;
    }
}

TEST(LineEditor, A255CharacterLineRefusesOneMore) {
    const std::string full(255, 'a');
    // What would lengthen the line is refused with one beep. In the last case Backspace leaves 254
    // characters and Tab wants two blanks to reach the stop at 256: the first fits as character
    // 255, the second is refused, and the line keeps the one blank.
    const std::vector<LineCase> cases = {
        {"b<Enter>", full, 1},
        {"<Home><Ins>b<Enter>", full, 1},
        {"<Right><Enter>", full, 1},
        {"<Home>b<Enter>", "b" + full.substr(1), 0},  // overwriting does not lengthen it
        {"<BS><Tab><Enter>", full.substr(1) + " ", 1},
    };
    for (const LineCase& c : cases) {
        // From row 2, column 1, the 255 characters take rows 2 to 4 and 15 columns of row 5, so
        // nothing scrolls. The waits are not recorded, which spares a copy of the screen for each
        // of more than 255 keys.
        Edit e = RunEdit(full + c.script, 2, 1, false);
        ASSERT_TRUE(e.line) << c.script;
        EXPECT_EQ(*e.line, c.line) << c.script;
        EXPECT_EQ(e.host->beeps(), c.beeps) << c.script;
    }
}

// The cursor shape at the wait after the key tells the mode it left.
TEST(LineEditor, WhichKeysSwitchBackToOverwrite) {
    struct ModeCase {
        const char* key;
        bool stillInsert;
    };
    // That a key does nothing to the line does not settle its effect on the mode: Ctrl-J and F1
    // are both ignored in the table of keys above, yet Ctrl-J ends insert mode and F1 keeps it.
    const std::vector<ModeCase> cases = {
        {"<Left>", false},    {"<Right>", false}, {"<Home>", false}, {"<End>", false}, {"<C-Left>", false},
        {"<C-Right>", false}, {"<C-End>", false}, {"<Esc>", false},  {"<C-j>", false}, {"<C-]>", false},
        {"<C-\\>", false},    {"<C-k>", false},   {"<C-n>", false},  {"<C-b>", false}, {"<C-f>", false},
        {"<C-e>", false},     {"<C-u>", false},   {"x", true},       {"<BS>", true},   {"<Del>", true},
        {"<Tab>", true},      {"<C-t>", true},    {"<F1>", true},    {"<Up>", true},
    };
    for (const ModeCase& c : cases) {
        // The cursor stands on the "b" when the key comes, so moves and deletions have text on
        // both sides to work on.
        Edit e = RunEdit(std::string("abc<Home><Right><Ins>") + c.key + "<Enter>");
        ASSERT_TRUE(e.line) << c.key;
        const auto& waits = e.host->waits();
        ASSERT_GE(waits.size(), 2u);
        // The last wait is the one for Enter, so the one before it is the wait for the key under
        // test, just after Ins. It has to show the block, or the next check would prove nothing
        // about the key.
        EXPECT_EQ(waits[waits.size() - 2].cursor.shape, CursorShape::Block) << c.key;
        EXPECT_EQ(waits.back().cursor.shape, c.stillInsert ? CursorShape::Block : CursorShape::Underline) << c.key;
    }
}

TEST(LineEditor, CursorAtEveryWait) {
    Edit e = RunEdit("ab<Left><Ins><Enter>");
    ASSERT_TRUE(e.line);
    struct Expected {
        int row, column;
        CursorShape shape;
    };
    // Five keys make five waits, each showing the state before its key is taken: the start, after
    // "a", after "b", after Left, and after Ins, which changes the shape and not the place.
    const std::vector<Expected> expected = {
        {10, 5, CursorShape::Underline}, {10, 6, CursorShape::Underline}, {10, 7, CursorShape::Underline},
        {10, 6, CursorShape::Underline}, {10, 6, CursorShape::Block},
    };
    const auto& waits = e.host->waits();
    // The loop below indexes expected by the number of waits, so a difference in length has to
    // stop the test here.
    ASSERT_EQ(waits.size(), expected.size());
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(waits[i].why, PresentReason::KeyWait);
        EXPECT_EQ(waits[i].cursor.row, expected[i].row) << "wait " << i;
        EXPECT_EQ(waits[i].cursor.column, expected[i].column) << "wait " << i;
        EXPECT_EQ(waits[i].cursor.shape, expected[i].shape) << "wait " << i;
    }
    // After input the cursor is hidden again, on the next row.
    EXPECT_EQ(CurrentCursor(*e.m).shape, CursorShape::Hidden);
    EXPECT_EQ(e.m->console.row, 11);
    EXPECT_EQ(e.m->console.column, 1);
}

TEST(LineEditor, EchoInTheCurrentColoursAndDeletionsBlankTheFreedCells) {
    SimHost host(Typed("abcdef<Home><Del><End><BS><BS>"));
    Machine m(host, "");
    SetColors(m, 14, 1);
    SetCursor(m, 10, 5);
    // The script has no Enter: the run ends when the keys run out, and that end is of no interest
    // here. Its message goes to row 11 and leaves the echo on row 10 as it was.
    try {
        ReadKeyboardLine(m, "", true);
    } catch (const RunEnded&) {}
    // "bcd" is left: the tail moved left, three cells freed.
    std::string row;
    for (int c = 5; c <= 11; ++c) row.push_back(static_cast<char>(m.screen.character(10, c)));
    EXPECT_EQ(row, "bcd    ");
    // Foreground 14 and background 1 make 1 * 16 + 14 = 0x1E. Columns 5 to 10 are the six cells
    // typed into; the three freed ones keep the typing colours, and column 11, never reached,
    // keeps the default 0x07.
    for (int c = 5; c <= 10; ++c) EXPECT_EQ(m.screen.attribute(10, c), 0x1E) << "column " << c;
    EXPECT_EQ(m.screen.attribute(10, 11), 0x07);
}

TEST(LineEditor, EchoWrapsLikePrintedTextAndShrinksBack) {
    // Six of the ten characters fit in columns 75 to 80, the other four go to row 11.
    Edit e = RunEdit("abcdefghij", 10, 75);
    EXPECT_EQ(e.status, 62);  // no Enter: the keys ran out
    EXPECT_EQ(e.Row(10, 75, 80), "abcdef");
    EXPECT_EQ(e.Row(11, 1, 5), "ghij ");

    // Ctrl-E on the "b" deletes nine characters at once, so the echo has to blank cells on both
    // rows.
    e = RunEdit("abcdefghij<Home><Right><C-e><Enter>", 10, 75);
    ASSERT_TRUE(e.line);
    EXPECT_EQ(*e.line, "a");
    EXPECT_EQ(e.Row(10, 75, 80), "a     ");
    EXPECT_EQ(e.Row(11, 1, 4), "    ");
    // Enter ends the line from where the cursor was: column 76 of row 10.
    EXPECT_EQ(e.m->console.row, 11);

    // A line that ends a row leaves the cursor in the pending column; the
    // line end from there advances exactly one row.
    e = RunEdit("abc<Enter>", 10, 78);
    // The waits are those before "a", "b", "c" and Enter. At the last one the "c" fills column 80
    // and the cursor is still shown there; had it moved to row 11 already, Enter would have ended
    // on row 12.
    const auto& waits = e.host->waits();
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(waits[3].cursor.row, 10);
    EXPECT_EQ(waits[3].cursor.column, 80);
    EXPECT_EQ(e.m->console.row, 11);
    EXPECT_EQ(e.m->console.column, 1);
}

TEST(LineEditor, EchoGrowingPastRow24ScrollsTheTextWindowOnce) {
    SimHost host(Typed("abcdefghij<BS><Home><Del><End><Enter>", true));
    Machine m(host, "");
    // Two marks tell the scrolling apart: the text on row 2 moves up with the window, the text on
    // row 25 lies below it and must stay.
    SetCursor(m, 2, 1);
    PrintText(m, "second row", false);
    SetCursor(m, 25, 1);
    PrintText(m, "row 25", false);
    SetCursor(m, 24, 75);
    Text line = ReadKeyboardLine(m, "", true);
    EXPECT_EQ(line, "bcdefghi");
    auto text = [&](int row, int from, int to) {
        std::string s;
        for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(m.screen.character(row, c)));
        return s;
    };
    // One scroll while typing, one for the line end after Enter on row 24.
    EXPECT_EQ(text(22, 75, 80), "bcdefg");
    EXPECT_EQ(text(23, 1, 4), "hi  ");
    EXPECT_EQ(text(25, 1, 6), "row 25");
    EXPECT_EQ(m.console.row, 24);
    EXPECT_EQ(m.console.column, 1);
    // The screen while waiting for the key after "j": the echo on rows 23 and 24.
    const SimWait& afterJ = host.waits()[10];
    std::string row23, row24;
    for (int c = 75; c <= 80; ++c) row23.push_back(static_cast<char>(afterJ.screen.character(23, c)));
    for (int c = 1; c <= 4; ++c) row24.push_back(static_cast<char>(afterJ.screen.character(24, c)));
    EXPECT_EQ(row23, "abcdef");
    EXPECT_EQ(row24, "ghij");
    // The mark from row 2 is on row 1: the window scrolled once. A second scroll would have pushed
    // it off the screen.
    EXPECT_EQ(afterJ.screen.character(1, 1), 's');
    EXPECT_EQ(afterJ.cursor.row, 24);
    EXPECT_EQ(afterJ.cursor.column, 5);
}

TEST(LineEditor, InputFromThePendingColumnStartsOnTheNextRow) {
    SimHost host(Typed("ab<Enter>", true));
    Machine m(host, "");
    SetCursor(m, 5, 1);
    // Eighty characters fill row 5 exactly and leave the cursor pending at its end, not yet on row
    // 6.
    PrintText(m, std::string(80, 'x'), false);
    EXPECT_EQ(ReadKeyboardLine(m, "", true), "ab");
    EXPECT_EQ(host.waits()[0].cursor.row, 5);
    EXPECT_EQ(host.waits()[0].cursor.column, 80);
    EXPECT_EQ(m.screen.character(6, 1), 'a');
    EXPECT_EQ(m.screen.character(6, 2), 'b');
    EXPECT_EQ(m.console.row, 7);
}

TEST(LineEditor, PromptIsWrittenWithoutTheFitCheck) {
    SimHost host(Typed("x<Enter>"));
    Machine m(host, "");
    // The prompt's three characters take columns 78 to 80, its own blank the last, so the typed
    // "x" wraps to row 4.
    SetCursor(m, 3, 78);
    EXPECT_EQ(ReadKeyboardLine(m, "N? ", false), "x");
    EXPECT_EQ(m.screen.character(3, 78), 'N');
    EXPECT_EQ(m.screen.character(3, 80), ' ');
    EXPECT_EQ(m.screen.character(4, 1), 'x');
    // Without the end-line flag the cursor stays after the line.
    EXPECT_EQ(m.console.row, 4);
    EXPECT_EQ(m.console.column, 2);
}

TEST(LineEditor, BreakWritesTheReportRightAfterTheTypedText) {
    // In the second and third scripts the cursor is back at the start of the line when the break
    // comes; the report must still follow the "c" and not overwrite the text.
    for (const char* script : {"abc<Break>xyz", "abc<Home><C-c>xyz", "abc<Home><Ins><Break>"}) {
        Edit e = RunEdit(script);
        ASSERT_TRUE(e.status) << script;
        EXPECT_EQ(*e.status, 0) << script;
        EXPECT_EQ(e.Row(10, 5, 14), "abc*Break*") << script;
        EXPECT_EQ(e.Row(11, 1, 31), "Hit any key to return to system") << script;
        // The "xyz" typed after the break is gone too: nothing of it is left for a later read.
        EXPECT_EQ(e.host->keysLeft(), 0u) << script;
        EXPECT_EQ(CurrentCursor(*e.m).shape, CursorShape::Hidden) << script;
    }
}

TEST(LineEditor, KeysRunningOutIsError62) {
    Edit e = RunEdit("abc");
    ASSERT_TRUE(e.status);
    EXPECT_EQ(*e.status, 62);
    // The unfinished text stays on the screen, and the message starts on a row of its own.
    EXPECT_EQ(e.Row(10, 5, 7), "abc");
    EXPECT_EQ(e.Row(11, 1, 22), "Input past end of file");
}

TEST(LineEditor, FunctionKeyLineTogglesOnRow25) {
    // Ctrl-T in the middle of typing changes row 25 and the flag, and leaves the line being edited
    // alone.
    Edit e = RunEdit("a<C-t>b<Enter>");
    ASSERT_TRUE(e.line);
    EXPECT_EQ(*e.line, "ab");
    EXPECT_TRUE(e.m->console.functionKeyLine);
    EXPECT_EQ(e.m->screen.character(25, 1), '1');
    EXPECT_EQ(e.m->screen.attribute(25, 2), 0x70);

    // The second Ctrl-T has to undo the first in full: the blanks and also the attribute, from the
    // inverse 0x70 back to 0x07.
    e = RunEdit("<C-t><C-t><Enter>");
    EXPECT_FALSE(e.m->console.functionKeyLine);
    EXPECT_EQ(e.Row(25, 1, 3), "   ");
    EXPECT_EQ(e.m->screen.attribute(25, 2), 0x07);
}

TEST(LineEditor, RedirectedInputGoesThroughTheSameEditor) {
    // Control bytes act as the keys do. In "ab\bc\nd\r" the backspace removes "b" and the line
    // feed is ignored, which gives "acd"; for the same reason the line feed of a CR LF pair adds
    // nothing to the next line. Input that stops without a carriage return gives no line, just
    // error 62.
    struct InputCase {
        std::string input;
        std::vector<std::string> lines;
        int status;  // the run's end after the lines, 0 if none
    };
    // clang-format off
    const std::vector<InputCase> cases = {
        {"abc\r", {"abc"}, 0},
        {"ab\bc\nd\r", {"acd"}, 0},
        {"one\r\ntwo\r\n", {"one", "two"}, 0},
        {std::string("a\x1b" "b\x05\r", 5), {"b"}, 0},
        {"abc", {}, 62},
        {"", {}, 62},
        {"ab\x03zz\r", {}, -1},
    };
    // clang-format on
    for (const InputCase& c : cases) {
        SimOptions options;
        options.standardInput = c.input;
        SimHost host(options);
        Machine m(host, "");
        SetCursor(m, 10, 5);
        std::vector<std::string> lines;
        int status = 0;
        try {
            // The loop has no exit of its own: it reads until the end of the input or a break
            // throws.
            for (;;) lines.push_back(ReadKeyboardLine(m, "", true));
        } catch (const RunEnded& end) {
            // A break ends the run with status 0, which in the table means that no end is
            // expected, so it is told by the pending error and turned into -1.
            status = m.pendingError == kBreakMarker ? -1 : end.status;
        }
        // Every line was taken; the next read found the input's end.
        if (c.status == 0) EXPECT_EQ(status, 62) << Visible(c.input);
        else EXPECT_EQ(status, c.status) << Visible(c.input);
        EXPECT_EQ(lines, c.lines) << Visible(c.input);
    }
}

TEST(LineEditor, RedirectedInputIsEchoedOnTheScreen) {
    SimOptions options;
    options.standardInput = "abcdef\b\b\r";
    SimHost host(options);
    Machine m(host, "");
    SetCursor(m, 10, 5);
    EXPECT_EQ(ReadKeyboardLine(m, "", true), "abcd");
    std::string row;
    for (int c = 5; c <= 11; ++c) row.push_back(static_cast<char>(m.screen.character(10, c)));
    EXPECT_EQ(row, "abcd   ");
}

TEST(LineEditor, RedirectedOutputGetsTheFinishedLineOnly) {
    // The stream cannot take back a character, so the editing must not show in it: "ab",
    // Backspace, "c", Home, Del leaves "c", and that alone is written. At a break the text typed
    // so far goes out, followed by the report.
    struct StreamCase {
        const char* script;
        std::string output;
    };
    for (const StreamCase& c :
         // The run's end ends the stream's last line.
         {StreamCase{"ab<BS>c<Home><Del><Enter>", "c\r\n"}, StreamCase{"ab<Break>", "ab*Break*\r\n"}}) {
        SimOptions options = Typed(c.script);
        options.standardOutputRedirected = true;
        SimHost host(options);
        Machine m(host, "");
        try {
            ReadKeyboardLine(m, "", true);
        } catch (const RunEnded&) {}
        EXPECT_EQ(host.capturedOutput(), c.output) << c.script;
        // The first cell is still blank: with the output redirected, the line is not echoed there.
        EXPECT_EQ(m.screen.character(1, 1), ' ') << c.script;
    }
}

// A host whose keys come in bursts: keys of one burst are typed ahead, and
// between bursts the editor has to wait.
class BurstHost final : public testing::StubHost {
public:
    explicit BurstHost(std::vector<std::string> bursts) {
        for (const std::string& burst : bursts) {
            std::vector<Key> keys = Keys(burst);
            // The first key of a burst is marked as not there yet; the others count as typed
            // ahead.
            for (std::size_t i = 0; i < keys.size(); ++i) keys_.push_back({keys[i], i == 0});
        }
    }
    struct Wait {
        std::size_t keysTaken;
        std::string row;
    };
    std::vector<Wait> waits;
    // Counts the keys handed out, so that a recorded wait can be matched with the text those keys
    // should have left.
    std::size_t taken = 0;

    void present(const Screen& screen, const CursorView&, PresentReason why) override {
        // Other redraws are passed over: what must be exact is the screen the user sees while the
        // editor waits.
        if (why != PresentReason::KeyWait) return;
        std::string row;
        for (int c = 1; c <= kColumns; ++c) row.push_back(static_cast<char>(screen.character(1, c)));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        waits.push_back({taken, row});
    }
    KeyStatus readKey(Key& key) override {
        // With the bursts used up the host reports no keyboard instead of blocking, so a test
        // whose script is too short comes to an end.
        if (keys_.empty()) return KeyStatus::NoKeyboard;
        key = keys_.front().key;
        keys_.pop_front();
        ++taken;
        return KeyStatus::Key;
    }
    // False at the start of a burst although the key is queued: the editor has to draw and wait,
    // and readKey then hands the key over. Within a burst it is true, which lets the editor put
    // off the drawing.
    bool keyReady() override { return !keys_.empty() && !keys_.front().startsBurst; }
    void discardTypeahead() override { keys_.clear(); }

private:
    struct Pending {
        Key key;
        bool startsBurst;
    };
    std::deque<Pending> keys_;
};

TEST(LineEditor, TypedAheadCharactersAreEchoedInBatchesButEveryWaitIsExact) {
    const std::string pasted(40, 'p');
    // The bursts hold 40, 3 and 1 keys, so they end after 40, 43 and 44 keys taken.
    BurstHost host({pasted, "ab<BS>", "<Enter>"});
    Machine m(host, "");
    SetCursor(m, 1, 1);
    EXPECT_EQ(ReadKeyboardLine(m, "", true), pasted + "a");
    // Fewer redraws than keys, and each shows exactly the keys taken so far.
    ASSERT_LT(host.waits.size(), 20u);
    for (const auto& wait : host.waits) {
        std::string expected;
        // After 41 keys the row is the pasted text and "a", after 42 it also has "b". At 43 the
        // Backspace has removed the "b" again, which taking a prefix cannot express, so that case
        // is set apart below.
        if (wait.keysTaken <= 40) expected = pasted.substr(0, wait.keysTaken);
        else expected = pasted + std::string("ab").substr(0, wait.keysTaken - 40);
        if (wait.keysTaken >= 43) expected = pasted + "a";
        EXPECT_EQ(wait.row, expected) << "after " << wait.keysTaken << " keys";
    }
    // The waits between the bursts are there.
    std::vector<std::size_t> taken;
    for (const auto& wait : host.waits) taken.push_back(wait.keysTaken);
    // Which waits fall inside a burst is left open, but those after 40 and 43 keys must be there,
    // since no further key is ready at those points.
    EXPECT_NE(std::find(taken.begin(), taken.end(), 40u), taken.end());
    EXPECT_NE(std::find(taken.begin(), taken.end(), 43u), taken.end());
}

}  // namespace
}  // namespace linechop
