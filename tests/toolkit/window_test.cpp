// WINDOW: geometry and border styles, titles that fit and do not, the shadow
// modes, the opening animation frame by frame, and the arguments written back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/scenario.h"
#include "support/stub_host.h"
#include "toolkit/video.h"
#include "toolkit/window.h"
#include "tools/screen_dump.h"

namespace linechop {
namespace {

// A host that keeps the screen of every animation frame shown to it.
class FrameCapture final : public testing::StubHost {
public:
    // Each entry is a full copy, so later drawing cannot alter it. The list grows across calls
    // until a test clears it.
    std::vector<Screen> frames;

    void present(const Screen& screen, const CursorView&, PresentReason why) override {
        // Only animation frames are kept; a present for another reason would upset the frame
        // counts the tests compare.
        if (why == PresentReason::Frame) frames.push_back(screen);
    }
};

// The thirteen arguments, by default those of the program's title window.
struct Args {
    // These are interior bounds: the border lies one cell outside them, here on rows 2 and 5 and
    // columns 2 and 26.
    std::int16_t top = 3, left = 3, bottom = 4, right = 25;
    std::int16_t style = 2, frameColor = 4, background = 0;
    std::int16_t explode = -1, shadow = 0, titleColor = 15;
    Text title = " LINECHOP ";
    std::int16_t page = 0, noWait = 0;
};

// Args comes in by reference so that what WINDOW writes back stays visible to the test. Drawing
// twice with one Args is therefore not the same as drawing with two fresh ones.
void Draw(Machine& m, Args& a) {
    WINDOW(m, a.top, a.left, a.bottom, a.right, a.style, a.frameColor, a.background, a.explode, a.shadow, a.titleColor,
           a.title, a.page, a.noWait);
}

// A still window without title or shadow. The double border of style 2 remains, which InteriorOf
// depends on.
Args Plain(int top, int left, int bottom, int right) {
    Args a;
    a.top = static_cast<std::int16_t>(top);
    a.left = static_cast<std::int16_t>(left);
    a.bottom = static_cast<std::int16_t>(bottom);
    a.right = static_cast<std::int16_t>(right);
    a.explode = 0;
    a.title.clear();
    return a;
}

// The characters of one row from a column on, as bytes.
Text Cells(const Screen& s, int row, int from, int count) {
    // The cast keeps codes above 127 as single bytes, so the result compares directly with
    // literals such as "\xCD".
    Text out;
    for (int c = from; c < from + count; ++c) out.push_back(static_cast<char>(s.character(row, c)));
    return out;
}

// The interior of the one frame a screen shows, found from its corners.
struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "rows " << r.top << "-" << r.bottom << " columns " << r.left << "-" << r.right;
}
// Looks for the upper left (201, 0xC9) and lower right (188, 0xBC) corners of the double border
// and steps one cell inwards. It works for style 2 only; a screen without these corners gives all
// zeros, and with several frames the last corner found wins.
Rect InteriorOf(const Screen& s) {
    Rect r;
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            if (s.character(row, column) == 201) r.top = row + 1, r.left = column + 1;
            if (s.character(row, column) == 188) r.bottom = row - 1, r.right = column - 1;
        }
    return r;
}

struct WindowFixture : ::testing::Test {
    // The host must be declared before the machine, because members are built in this order and
    // the machine is constructed from it.
    FrameCapture host;
    Machine m{host, ""};
};

// Styles 1 to 4 have their own line characters. Style 0 draws a border of blanks, and an unknown
// style such as 7 or -1 does the same and comes back as 0.
TEST_F(WindowFixture, BorderStylesFrameAClearedInterior) {
    struct Case {
        int style;
        const char* top;
        const char* middle;
        const char* bottom;
        int styleAfter;
    };
    // clang-format off
    const Case cases[] = {
        {0, "     ", "     ", "     ", 0},
        {1, "\xDA\xC4\xC4\xC4\xBF", "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9", 1},
        {2, "\xC9\xCD\xCD\xCD\xBB", "\xBA   \xBA", "\xC8\xCD\xCD\xCD\xBC", 2},
        {3, "\xD6\xC4\xC4\xC4\xB7", "\xBA   \xBA", "\xD3\xC4\xC4\xC4\xBD", 3},
        {4, "\xD5\xCD\xCD\xCD\xB8", "\xB3   \xB3", "\xD4\xCD\xCD\xCD\xBE", 4},
        {7, "     ", "     ", "     ", 0},
        {-1, "     ", "     ", "     ", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        m.screen.clear();
        // A field of '#' around the window shows both that the interior is cleared and that
        // nothing outside the border is touched.
        for (int row = 8; row <= 14; ++row) {
            const std::int16_t r = static_cast<std::int16_t>(row), one = 1, attribute = 7, zero = 0;
            VideoPrint(m, Text(80, '#'), r, one, attribute, zero, zero);
        }
        // Interior columns 20-22 put the border on columns 19 and 23, so five cells from column 19
        // span the whole width.
        Args a = Plain(10, 20, 12, 22);
        a.style = static_cast<std::int16_t>(c.style);
        a.frameColor = 14;
        a.background = 1;
        Draw(m, a);
        EXPECT_EQ(a.style, c.styleAfter) << "style " << c.style;
        EXPECT_EQ(Cells(m.screen, 9, 19, 5), c.top) << "style " << c.style;
        for (int row = 10; row <= 12; ++row) EXPECT_EQ(Cells(m.screen, row, 19, 5), c.middle) << "style " << c.style;
        EXPECT_EQ(Cells(m.screen, 13, 19, 5), c.bottom) << "style " << c.style;
        for (int row = 9; row <= 13; ++row) {
            // Border and interior share one attribute: background 1 * 16 + colour 14 = 0x1E.
            for (int column = 19; column <= 23; ++column) EXPECT_EQ(m.screen.attribute(row, column), 0x1E);
            EXPECT_EQ(m.screen.character(row, 18), '#');
            EXPECT_EQ(m.screen.character(row, 24), '#');
        }
        EXPECT_EQ(Cells(m.screen, 8, 19, 5), "#####");
        EXPECT_EQ(Cells(m.screen, 14, 19, 5), "#####");
    }
}

// A title of 10 fits an interior of 13 but not one of 12: the two brackets take two columns and
// one more has to stay free. An empty title draws no brackets.
TEST_F(WindowFixture, TitleNeedsThreeInteriorColumnsMoreThanItsLength) {
    struct Case {
        int width;
        int length;
        bool shown;
    };
    const Case cases[] = {{13, 10, true}, {13, 11, false}, {4, 1, true}, {3, 1, false}, {13, 0, false}};
    for (const Case& c : cases) {
        m.screen.clear();
        Args a = Plain(5, 10, 6, 10 + c.width - 1);
        a.title = Text(static_cast<std::size_t>(c.length), 'T');
        a.titleColor = 15;
        Draw(m, a);
        Text expected(1, '\xC9');
        expected.append(static_cast<std::size_t>(c.width), '\xCD').push_back('\xBB');
        // The bracketed title replaces as many line characters as it is long, starting right after
        // the corner. For width 13 and length 10 that is 12 cells, which leaves one line
        // character.
        if (c.shown) expected.replace(1, static_cast<std::size_t>(c.length) + 2, "[" + Text(c.length, 'T') + "]");
        EXPECT_EQ(Cells(m.screen, 4, 9, c.width + 2), expected) << c.length << " in " << c.width;
        // The title is emptied even when it was too long to be shown.
        EXPECT_TRUE(a.title.empty());
    }
}

TEST_F(WindowFixture, TitleColourAppliesToTheTitleAloneOrNotAtAll) {
    struct Case {
        int titleColor;
        int titleAttribute;
    };
    // Over background 2, colour 15 gives 0x2F. Colour 28 is 16 + 12, so the blink bit joins in:
    // 0x80 + 0x20 + 0x0C = 0xAC. With -1 the title keeps the border's 0x24.
    for (Case c : {Case{15, 0x2F}, Case{28, 0xAC}, Case{-1, 0x24}}) {
        Args a = Plain(5, 10, 6, 30);
        a.title = "Name";
        a.titleColor = static_cast<std::int16_t>(c.titleColor);
        a.background = 2;
        Draw(m, a);
        EXPECT_EQ(Cells(m.screen, 4, 10, 6), "[Name]");
        EXPECT_EQ(m.screen.attribute(4, 9), 0x24);
        // The brackets at columns 10 and 15 belong to the border and keep its colour.
        EXPECT_EQ(m.screen.attribute(4, 10), 0x24);
        for (int column = 11; column <= 14; ++column) EXPECT_EQ(m.screen.attribute(4, column), c.titleAttribute);
        EXPECT_EQ(m.screen.attribute(4, 15), 0x24);
        EXPECT_EQ(m.screen.attribute(4, 16), 0x24);
    }
}

// The outline covers rows 4-8 and columns 9-21. Moved two columns left and one row down it covers
// rows 5-9 and columns 7-19, and the part not hidden by the window is the shadow.
TEST_F(WindowFixture, ShadowModesCoverTheOutlineMovedLeftAndDown) {
    // Interior rows 5-7, columns 10-20: the shadow is columns 7-8 on rows
    // 5-8 and row 9 from column 7 to 19.
    auto inShadow = [](int row, int column) {
        return (column >= 7 && column <= 8 && row >= 5 && row <= 8) || (row == 9 && column >= 7 && column <= 19);
    };
    struct Case {
        int shadow;
        std::uint8_t character;
        std::uint8_t attribute;
    };
    // Negative modes keep the character and only recolour it, -1 to 0x00 and -2 to 0x08. A
    // positive value writes character 176 with its low byte as attribute, so 0x1A3 gives 0xA3.
    const Case cases[] = {{-1, 'o', 0x00}, {-2, 'o', 0x08}, {112, 176, 0x70}, {0x1A3, 176, 0xA3}};
    for (const Case& c : cases) {
        // Every cell is repainted for each case, or the shadow of the previous case would still be
        // there.
        for (int row = 1; row <= kRows; ++row)
            for (int column = 1; column <= kColumns; ++column) {
                m.screen.character(row, column) = 'o';
                m.screen.attribute(row, column) = 0x1F;
            }
        Args a = Plain(5, 10, 7, 20);
        a.shadow = static_cast<std::int16_t>(c.shadow);
        Draw(m, a);
        // Shadow is written back as 0, so a second call with the same variables casts none.
        EXPECT_EQ(a.shadow, 0);
        // The area reaches beyond window and shadow on all sides, so a stray write next to them is
        // caught.
        for (int row = 3; row <= 11; ++row)
            for (int column = 5; column <= 23; ++column) {
                const bool frame = row >= 4 && row <= 8 && column >= 9 && column <= 21;
                if (frame) continue;
                if (inShadow(row, column)) {
                    EXPECT_EQ(m.screen.character(row, column), c.character)
                        << c.shadow << " at " << row << "," << column;
                    EXPECT_EQ(m.screen.attribute(row, column), c.attribute)
                        << c.shadow << " at " << row << "," << column;
                } else {
                    EXPECT_EQ(m.screen.character(row, column), 'o') << c.shadow << " at " << row << "," << column;
                    EXPECT_EQ(m.screen.attribute(row, column), 0x1F) << c.shadow << " at " << row << "," << column;
                }
            }
    }
}

// The order of the steps matters, since each one depends on the attribute left by those before it.
TEST_F(WindowFixture, ShadowBelowMinusTwoReusesTheLastShadowAttribute) {
    struct Step {
        int shadow;
        std::uint8_t attribute;
    };
    // 0 before any shadow; then whatever the previous shadow call left.
    const Step steps[] = {{-5, 0x00}, {112, 0x70}, {-3, 0x70}, {-2, 0x08}, {-9, 0x08}};
    for (const Step& s : steps) {
        // Clearing the screen does not reset the remembered attribute: the third step still gets
        // 0x70 from the second.
        m.screen.clear();
        Args a = Plain(5, 10, 6, 12);
        a.shadow = static_cast<std::int16_t>(s.shadow);
        Draw(m, a);
        // Two opposite corners of the shadow: the top of the left strip and the right end of the
        // bottom row.
        EXPECT_EQ(m.screen.attribute(5, 7), s.attribute) << "shadow " << s.shadow;
        EXPECT_EQ(m.screen.attribute(8, 11), s.attribute) << "shadow " << s.shadow;
        if (s.shadow < 0) {
            EXPECT_EQ(m.screen.character(5, 7), ' ') << "shadow " << s.shadow;
        }
    }
}

// Each step adds up to three columns on either side and one row above and below, cut off at the
// full size. The title window has centre column 14, so its frames span 11-17, 8-20 and 5-23, and
// the fourth stops at 3-25 instead of 2-26.
TEST_F(WindowFixture, OpeningGrowsFromTheCentreFrameByFrame) {
    struct Case {
        Rect full;
        std::vector<Rect> frames;
    };
    const Case cases[] = {
        // The program's title window.
        {{3, 3, 4, 25}, {{3, 11, 4, 17}, {3, 8, 4, 20}, {3, 5, 4, 23}, {3, 3, 4, 25}}},
        // One row, odd width: from a single centre column.
        {{10, 10, 10, 20}, {{10, 12, 10, 18}, {10, 10, 10, 20}}},
        // Even height: two rows high after the first step.
        {{5, 30, 8, 31}, {{6, 30, 7, 31}, {5, 30, 8, 31}}},
        // A single cell is one frame at full size.
        {{12, 40, 12, 40}, {{12, 40, 12, 40}}},
    };
    for (const Case& c : cases) {
        host.frames.clear();
        // Corners left by the previous case would otherwise be picked up by InteriorOf.
        m.screen.clear();
        Args a = Plain(c.full.top, c.full.left, c.full.bottom, c.full.right);
        a.explode = -1;
        Draw(m, a);
        EXPECT_EQ(a.explode, 0);
        std::vector<Rect> seen;
        for (const Screen& s : host.frames) seen.push_back(InteriorOf(s));
        EXPECT_EQ(seen, c.frames) << "window " << c.full;
    }
}

// Only -1 animates. Other values give a single frame and are still written back as 0.
TEST_F(WindowFixture, ExplodeOtherThanMinusOneDrawsOnceAtFullSize) {
    for (std::int16_t explode : {std::int16_t{0}, std::int16_t{1}, std::int16_t{-2}}) {
        host.frames.clear();
        Args a;
        a.explode = explode;
        Draw(m, a);
        ASSERT_EQ(host.frames.size(), 1u) << "explode " << explode;
        EXPECT_EQ(InteriorOf(host.frames[0]), (Rect{3, 3, 4, 25}));
        EXPECT_EQ(a.explode, 0);
    }
}

// The title has 10 characters and needs 13 interior columns. The first frame has 7, the second
// exactly 13, so the title appears there.
TEST_F(WindowFixture, TitleWindowOpensWithItsTitleFromTheSecondFrame) {
    // Switched on first, so that finding it off afterwards shows that WINDOW hides the cursor.
    m.console.cursorVisible = true;
    Args a;
    Draw(m, a);
    ASSERT_EQ(host.frames.size(), 4u);
    EXPECT_EQ(Cells(host.frames[0], 2, 10, 9), "\xC9" + Text(7, '\xCD') + "\xBB");
    // The opening bracket sits in the first interior column of each frame. Entry 0 is only filler,
    // because the first frame has no title.
    const int bracketColumn[4] = {0, 8, 5, 3};
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_EQ(Cells(host.frames[k], 2, bracketColumn[k], 12), "[ LINECHOP ]") << "frame " << k + 1;

    EXPECT_FALSE(m.console.cursorVisible);
    EXPECT_TRUE(a.title.empty());
    EXPECT_EQ(a.explode, 0);
    EXPECT_EQ(a.shadow, 0);
    // A fresh set of defaults to compare with: geometry, style and title colour must come back
    // unaltered.
    const Args unchanged;
    EXPECT_EQ(a.top, unchanged.top);
    EXPECT_EQ(a.left, unchanged.left);
    EXPECT_EQ(a.bottom, unchanged.bottom);
    EXPECT_EQ(a.right, unchanged.right);
    EXPECT_EQ(a.style, unchanged.style);
    EXPECT_EQ(a.titleColor, unchanged.titleColor);

    // Drawn again with the same variables: no title, no animation.
    host.frames.clear();
    // The first call left an empty title and explode at 0, so this one shows a single frame with
    // an unbroken top border of 23 line characters.
    Draw(m, a);
    EXPECT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(Cells(m.screen, 2, 2, 25), "\xC9" + Text(23, '\xCD') + "\xBB");
}

// With left at 20 the widths are 0, -3 and -14. The opening must not wait for a size it can never
// reach, so the test asks only that the call returns, shows at least one frame and resets explode.
TEST_F(WindowFixture, InsideOutInteriorStillEnds) {
    for (std::int16_t explode : {std::int16_t{-1}, std::int16_t{0}})
        for (int right : {19, 16, 5}) {
            host.frames.clear();
            Args a = Plain(5, 20, 6, right);
            a.explode = explode;
            a.shadow = 112;
            Draw(m, a);
            EXPECT_FALSE(host.frames.empty()) << "right " << right;
            EXPECT_EQ(a.explode, 0);
        }
}

TEST(TitleWindow, ScreenAfterTheOpening) {
    testing::RunResult result;
    // The machine is built on this host, so the host has to exist first; result owns both until
    // the screen has been compared.
    result.host = std::make_unique<SimHost>(SimOptions{});
    result.machine = std::make_unique<Machine>(*result.host, "");
    Args a;
    Draw(*result.machine, a);
    testing::ExpectGoldenScreen(result, "title_window");
}

}  // namespace
}  // namespace linechop
