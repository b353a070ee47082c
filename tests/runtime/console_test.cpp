// The console's rules: fit check, pending column 81, line end and scroll,
// row 25, control codes, errors, and the stream of redirected output.
#include <gtest/gtest.h>

#include "host/sim_host.h"
#include "runtime/console.h"
#include "runtime/run_end.h"
#include "support/run_end_capture.h"

namespace linechop {
namespace {

using testing::ErrorOf;

// Every test gets a fresh host and machine. The host is declared first because members are built
// in declaration order and the machine's constructor takes it.
struct ConsoleFixture : ::testing::Test {
    SimHost host{SimOptions{}};
    Machine m{host, ""};

    // Reads columns 1 to 80 and cuts trailing blanks, so an untouched row gives "" and a printed
    // trailing blank can't be seen here; tests check the column for that.
    std::string RowText(int row) const {
        std::string s;
        for (int c = 1; c <= kColumns; ++c) s.push_back(static_cast<char>(m.screen.character(row, c)));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

// Column 81 is a stored state, not a place on screen: the wrap waits for the next character, and
// CurrentCursor reports 80 meanwhile. Here "y" then lands at row 6, column 1.
TEST_F(ConsoleFixture, EightyCharactersLeaveTheWrapPending) {
    SetCursor(m, 5, 1);
    PrintText(m, std::string(80, 'x'), false);
    EXPECT_EQ(m.console.row, 5);
    EXPECT_EQ(m.console.column, 81);
    EXPECT_EQ(CurrentCursor(m).column, 80);
    PrintText(m, "y", false);
    EXPECT_EQ(m.screen.character(6, 1), 'y');
    EXPECT_EQ(m.console.row, 6);
    EXPECT_EQ(m.console.column, 2);
}

// The line end uses up the pending wrap, so the cursor goes to row 6 and not to row 7.
TEST_F(ConsoleFixture, LineEndFromThePendingColumnAdvancesOneRow) {
    SetCursor(m, 5, 1);
    PrintText(m, std::string(80, 'x'), true);
    EXPECT_EQ(m.console.row, 6);
    EXPECT_EQ(m.console.column, 1);
}

TEST_F(ConsoleFixture, FitCheckMovesAnItemThatDoesNotFit) {
    struct Case {
        int column;
        int expectRow;
        int expectColumnAfter;
    };
    // " 300 " is five characters. From column 76 it fills 76 to 80 and leaves 81 pending; from 77
    // it would need column 81, so the whole item moves to row 11 and ends before column 6.
    for (Case c : {Case{77, 11, 6}, Case{76, 10, 81}, Case{1, 10, 6}}) {
        SetCursor(m, 10, c.column);
        PrintText(m, " 300 ", false);
        EXPECT_EQ(m.console.row, c.expectRow) << "from column " << c.column;
        EXPECT_EQ(m.console.column, c.expectColumnAfter) << "from column " << c.column;
    }
}

// The fit check moves the item to row 4 first; 80 characters fill that row and the other 20 go to
// row 5, leaving column 21.
TEST_F(ConsoleFixture, AnItemLongerThanARowStartsInColumnOneAndWraps) {
    SetCursor(m, 3, 40);
    PrintText(m, std::string(100, 'a'), false);
    EXPECT_EQ(m.screen.character(3, 40), ' ');
    EXPECT_EQ(m.screen.character(4, 1), 'a');
    EXPECT_EQ(m.screen.character(5, 20), 'a');
    EXPECT_EQ(m.console.row, 5);
    EXPECT_EQ(m.console.column, 21);
}

TEST_F(ConsoleFixture, LineEndOnRow24Or25ScrollsRows1To24AndKeepsRow25) {
    for (int row : {24, 25}) {
        SetCursor(m, 1, 1);
        PrintText(m, "top", false);
        SetCursor(m, 2, 1);
        PrintText(m, "second", false);
        SetCursor(m, 25, 1);
        PrintText(m, "bottom", false);
        // The row uncovered by the scroll takes the colours in force, 1 * 16 + 2 = 0x12, which
        // differs from what was there before.
        SetColors(m, 2, 1);
        SetCursor(m, row, 5);
        PrintText(m, "", true);
        EXPECT_EQ(RowText(1), "second") << "line end on row " << row;
        EXPECT_EQ(RowText(25), "bottom");
        EXPECT_EQ(m.screen.attribute(24, 1), 0x12);
        EXPECT_EQ(m.console.row, 24);
        EXPECT_EQ(m.console.column, 1);
        // ClearScreen fills with the current attribute, so the colours go back first and the
        // second pass starts from a plain screen.
        SetColors(m, 7, 0);
        ClearScreen(m);
    }
}

TEST_F(ConsoleFixture, ClearScreenUsesTheCurrentAttributeAndHomes) {
    // Foreground 20 is 16 + 4: the 16 becomes the blink bit 0x80, and with background 1 the
    // attribute is 0x80 + 0x10 + 4 = 0x94.
    SetColors(m, 20, 1);
    SetCursor(m, 10, 10);
    ClearScreen(m);
    EXPECT_EQ(m.screen.attribute(1, 1), 0x94);
    EXPECT_EQ(m.screen.attribute(25, 80), 0x94);
    EXPECT_EQ(m.console.row, 1);
    EXPECT_EQ(m.console.column, 1);
}

TEST_F(ConsoleFixture, ControlCodesActAndOtherCodesShowAsGlyphs) {
    SetCursor(m, 5, 3);
    // The tab after column 3 leads to column 9, the next eight-column stop. Code 0x08 is drawn as
    // a glyph and does not step back.
    PrintText(m, std::string("a\tb") + '\x08' + '\x01' + '\x7f' + '\xcd', false);
    EXPECT_EQ(m.screen.character(5, 3), 'a');
    EXPECT_EQ(m.screen.character(5, 8), ' ');
    EXPECT_EQ(m.screen.character(5, 9), 'b');
    EXPECT_EQ(m.screen.character(5, 10), 0x08);
    EXPECT_EQ(m.screen.character(5, 11), 0x01);
    EXPECT_EQ(m.screen.character(5, 12), 0x7f);
    EXPECT_EQ(m.screen.character(5, 13), 0xcd);
    PrintText(m, "\a", false);
    EXPECT_EQ(host.beeps(), 1);
    SetCursor(m, 5, 80);
    PrintText(m, "\x1c", false);  // right from column 80: the next row
    EXPECT_EQ(m.console.row, 6);
    EXPECT_EQ(m.console.column, 1);
    // Left from row 6, column 1 goes to row 5, column 80; two ups and one down then end on row 4.
    PrintText(m, "\x1d\x1e\x1e\x1f", false);
    EXPECT_EQ(m.console.row, 4);
    EXPECT_EQ(m.console.column, 80);
    PrintText(m, "\x0b", false);
    EXPECT_EQ(m.console.row, 1);
    EXPECT_EQ(m.console.column, 1);
}

TEST_F(ConsoleFixture, PrintNumberWritesTheSignPlaceAndATrailingBlank) {
    SetCursor(m, 8, 44);
    PrintNumber(m, 7, false);
    // RowText hides the trailing blank; column 47 proves it, as sign place, digit and blank take
    // 44 to 46.
    EXPECT_EQ(RowText(8), std::string(43, ' ') + " 7");
    EXPECT_EQ(m.console.column, 47);
    PrintNumber(m, -5, false);
    EXPECT_EQ(RowText(8), std::string(43, ' ') + " 7 -5");
}

// Background 9 keeps only its low three bits, so 9 gives 1 and the result is 0x1F.
TEST_F(ConsoleFixture, AttributeRule) {
    EXPECT_EQ(ConsoleAttribute(28, 0), 0x8C);
    EXPECT_EQ(ConsoleAttribute(15, 9), 0x1F);
    EXPECT_EQ(ConsoleAttribute(4, 0), 0x04);
}

TEST_F(ConsoleFixture, IllegalArgumentsRaiseError5) {
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 0, 1); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 26, 1); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 1, 0); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 1, 81); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 1, 1, 2); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, -1, 1); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 256, 1); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetColors(m, 32, 0); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetColors(m, 7, 16); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetColors(m, 7, 0, 16); }), 5);
    // Leaving out every colour is an error, although leaving out just the foreground is accepted
    // when a background is given.
    EXPECT_EQ(ErrorOf([&] { SetColors(m, std::nullopt); }), 5);
    EXPECT_EQ(ErrorOf([&] { SetColors(m, -1); }), 5);
}

TEST_F(ConsoleFixture, Row25IsRefusedWhileTheFunctionKeyLineIsShown) {
    // This call must succeed, which shows that the flag alone causes the refusal below.
    SetCursor(m, 25, 1);
    m.console.functionKeyLine = true;
    EXPECT_EQ(ErrorOf([&] { SetCursor(m, 25, 1); }), 5);
}

TEST_F(ConsoleFixture, OmittedArgumentsKeepTheirValues) {
    SetCursor(m, 7, 9);
    SetCursor(m, std::nullopt, 12);
    EXPECT_EQ(m.console.row, 7);
    EXPECT_EQ(m.console.column, 12);
    SetColors(m, 14, 1);
    // Foreground 14 stays while the background changes: 2 * 16 + 14 = 0x2E.
    SetColors(m, std::nullopt, 2);
    EXPECT_EQ(m.console.attribute, 0x2E);
}

TEST(ConsoleStream, RedirectedOutputIsAStreamWithItsOwnFitCheck) {
    SimOptions options;
    options.standardOutputRedirected = true;
    SimHost host(options);
    Machine m(host, "");
    // The stream counts its own columns from 1 and ignores this position: 78 characters fit, then
    // "bcd" would need column 81 and gets a line end first.
    SetCursor(m, 10, 10);
    PrintText(m, std::string(78, 'a'), false);
    PrintText(m, "bcd", true);
    PrintText(m, std::string("\xcd\xba"), true);
    EXPECT_EQ(host.capturedOutput(), std::string(78, 'a') + "\r\nbcd\r\n\u2550\u2551\r\n");
    EXPECT_EQ(m.screen.character(10, 10), ' ');
}

}  // namespace
}  // namespace linechop
