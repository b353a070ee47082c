// Direct writes into text memory: attribute composition, where VideoPrint's
// cells land (wrapping, the 8-bit row product, pages, the end of the
// segment), FillScreenArea recolouring only, and the console left alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/sim_host.h"
#include "runtime/console.h"
#include "toolkit/video.h"

namespace linechop {
namespace {

struct VideoFixture : ::testing::Test {
    SimHost host{SimOptions{}};
    Machine m{host, ""};

    void Print(const Text& text, int row, int column, int attribute, int page = 0) {
        const auto r = static_cast<std::int16_t>(row), c = static_cast<std::int16_t>(column);
        const auto a = static_cast<std::int16_t>(attribute), p = static_cast<std::int16_t>(page);
        const std::int16_t wait = 0;
        VideoPrint(m, text, r, c, a, p, wait);
    }
    void Fill(int top, int left, int bottom, int right, int attribute, int page = 0) {
        const auto t = static_cast<std::int16_t>(top), l = static_cast<std::int16_t>(left);
        const auto b = static_cast<std::int16_t>(bottom), r = static_cast<std::int16_t>(right);
        const auto a = static_cast<std::int16_t>(attribute), p = static_cast<std::int16_t>(page);
        const std::int16_t wait = 0;
        FillScreenArea(m, t, l, b, r, a, p, wait);
    }
    // Offsets of the bytes that differ from a blank grey memory.
    std::vector<std::size_t> Changed() const {
        Screen blank;
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < m.screen.memory.size(); ++i)
            if (m.screen.memory[i] != blank.memory[i]) out.push_back(i);
        return out;
    }
};

TEST(MakeAttribute, ComposesForegroundBlinkAndBackground) {
    struct Case {
        std::int16_t foreground, background, expected;
    };
    // clang-format off
    const Case cases[] = {
        {4, 0, 4}, {15, 0, 15}, {8, 0, 8}, {20, 1, 148}, {7, 9, 151}, {0, 7, 112},
        {31, 7, 255}, {16, 0, 128},
        // Background 8..15 sets the blink bit; a blinking foreground on it
        // sets the same bit, and the result stays one byte.
        {20, 9, 148}, {0, 15, 240},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::int16_t attribute = -1;
        MakeAttribute(c.foreground, c.background, attribute);
        EXPECT_EQ(attribute, c.expected) << c.foreground << " on " << c.background;
    }
}

TEST_F(VideoFixture, TextRunsOnIntoTheNextRow) {
    Print("ABCDE", 1, 79, 0x1E);
    const std::pair<int, int> cells[] = {{1, 79}, {1, 80}, {2, 1}, {2, 2}, {2, 3}};
    for (int k = 0; k < 5; ++k) {
        auto [row, column] = cells[k];
        EXPECT_EQ(m.screen.character(row, column), "ABCDE"[k]) << row << "," << column;
        EXPECT_EQ(m.screen.attribute(row, column), 0x1E) << row << "," << column;
    }
    EXPECT_EQ(Changed().size(), 10u);
}

TEST_F(VideoFixture, EmptyTextTouchesNothing) {
    Print("", 5, 5, 0x4F);
    EXPECT_TRUE(Changed().empty());
}

TEST_F(VideoFixture, FirstCellLandsAtTheComputedOffset) {
    struct Case {
        int row, column, page;
        std::size_t offset;
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, 0, 0},
        {25, 80, 0, 3998},
        {2, 1, 1, 4096 + 160},
        {1, 81, 0, 160},          // past the last column: the next row
        {257, 1, 0, 0},           // only the low byte of row - 1 enters the product
        {0, 1, 0, 255 * 160},     // row - 1 = -1 is the byte 255
        {1, 0, 0, 65534},         // column - 1 = -1 wraps the 16-bit offset
        {1, 1, 16, 0},            // page 16 starts where the segment wraps
    };
    // clang-format on
    for (const Case& c : cases) {
        m.screen.clear();
        Print("Q", c.row, c.column, 0x2A, c.page);
        EXPECT_EQ(m.screen.memory[c.offset], 'Q') << c.row << "," << c.column << " page " << c.page;
        EXPECT_EQ(m.screen.memory[(c.offset + 1) & 0xFFFF], 0x2A) << c.row << "," << c.column;
    }
}

TEST_F(VideoFixture, TextPastTheEndOfTheSegmentGoesOnAtItsStart) {
    // Page 15, row 25, column 80 is offset 65438: 49 cells fit before the end.
    Print(Text(60, 'z'), 25, 80, 0x07, 15);
    EXPECT_EQ(m.screen.memory[65534], 'z');
    for (int column = 1; column <= 11; ++column) EXPECT_EQ(m.screen.character(1, column), 'z') << column;
    EXPECT_EQ(m.screen.character(1, 12), ' ');
}

TEST_F(VideoFixture, OtherPagesAreWrittenButNotShown) {
    Print("hidden", 1, 1, 0x4F, 1);
    Fill(1, 1, 1, 6, 0x70, 1);
    for (std::size_t offset : Changed()) EXPECT_GE(offset, 4096u);
    EXPECT_EQ(m.screen.memory[4096], 'h');
    EXPECT_EQ(m.screen.memory[4097], 0x70);
}

TEST_F(VideoFixture, FillRecoloursAndKeepsTheCharacters) {
    Print("readable", 10, 20, 0x07);
    Fill(10, 22, 11, 24, 0x00);
    for (int column = 20; column <= 27; ++column) {
        EXPECT_EQ(m.screen.character(10, column), "readable"[column - 20]);
        const int expected = column >= 22 && column <= 24 ? 0x00 : 0x07;
        EXPECT_EQ(m.screen.attribute(10, column), expected) << column;
    }
    for (int column = 22; column <= 24; ++column) {
        EXPECT_EQ(m.screen.character(11, column), ' ');
        EXPECT_EQ(m.screen.attribute(11, column), 0x00);
    }
    EXPECT_EQ(Changed().size(), 8u + 6u);  // the characters and six attributes
}

TEST_F(VideoFixture, FillCountsRowsAndColumnsInBytes) {
    struct Case {
        int top, left, bottom, right;
        std::size_t cells;
    };
    // clang-format off
    const Case cases[] = {
        {3, 3, 3, 3, 1},
        {5, 1, 4, 80, 0},       // bottom above top: a count of 0
        {1, 5, 1, 4, 0},
        {2, 1, 3, 80, 160},
        {257, 1, 257, 2, 2},    // top - 1 taken modulo 256: row 1
    };
    // clang-format on
    for (const Case& c : cases) {
        m.screen.clear();
        Fill(c.top, c.left, c.bottom, c.right, 0x5D);
        EXPECT_EQ(Changed().size(), c.cells) << c.top << "," << c.left << "-" << c.bottom << "," << c.right;
    }
    EXPECT_EQ(m.screen.attribute(1, 1), 0x5D);
}

TEST_F(VideoFixture, ConsoleCursorAndColoursStayAsTheyWere) {
    SetCursor(m, 6, 9);
    SetColors(m, 14, 1, 0);
    const ConsoleState before = m.console;
    Print("direct", 6, 9, 0x4F);
    Fill(1, 1, 25, 80, 0x2E);
    EXPECT_EQ(m.console.row, before.row);
    EXPECT_EQ(m.console.column, before.column);
    EXPECT_EQ(m.console.attribute, before.attribute);
    EXPECT_EQ(m.console.foreground, before.foreground);
    EXPECT_EQ(m.console.background, before.background);
    EXPECT_EQ(m.console.cursorVisible, before.cursorVisible);
    PrintText(m, "x", false);
    EXPECT_EQ(m.screen.character(6, 9), 'x');
    EXPECT_EQ(m.screen.attribute(6, 9), 0x1E);
}

}  // namespace
}  // namespace linechop
