// SVG pictures of the screen: colours from the attribute, one background
// rectangle per run, glyphs at their cells, escaping, blinking, the cursor,
// and nothing from hidden pages.
#include <gtest/gtest.h>

#include <string>

#include "tools/screen_svg.h"

namespace linechop {
namespace {

// Row and column count from 1, as the expected coordinates below show. Each byte goes through an
// unsigned cast, so codes above 127 reach the cell unchanged. The text must fit its row, since
// nothing here wraps or clips it.
void Put(Screen& s, int row, int column, const std::string& text, std::uint8_t attribute) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        s.character(row, column + static_cast<int>(k)) = static_cast<std::uint8_t>(text[k]);
        s.attribute(row, column + static_cast<int>(k)) = attribute;
    }
}

// The search resumes one character after each hit, so overlapping matches count too.
std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// 720 by 425 is 80 columns of 9 by 25 rows of 17. The single rectangle is the black ground under
// everything, which is why later tests expect one more rectangle than they have coloured runs.
TEST(ScreenSvg, BlankScreenIsOneBlackPictureOfTheWholeGrid) {
    Screen s;
    const std::string svg = ScreenSvg(s, CursorView{});
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"425\""), std::string::npos);
    EXPECT_EQ(Count(svg, "<rect"), 1u);
    EXPECT_EQ(Count(svg, "<text"), 0u);
    EXPECT_NE(svg.find("monospace"), std::string::npos);
    // The closing tag and its newline are seven characters, so nothing may follow them.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// The low four bits pick the foreground and the next three the background: 0x1E is colour 14 on
// colour 1, yellow on blue. A null background stands for black, which gets no rectangle of its
// own.
TEST(ScreenSvg, ColoursComeFromTheAttribute) {
    struct Case {
        std::uint8_t attribute;
        const char* foreground;
        const char* background;
    };
    // clang-format off
    const Case cases[] = {
        {0x1E, "#FFFF55", "#0000AA"}, {0x46, "#AA5500", "#AA0000"}, {0x78, "#555555", "#AAAAAA"},
        {0x2D, "#FF55FF", "#00AA00"}, {0x39, "#5555FF", "#00AAAA"}, {0x5A, "#55FF55", "#AA00AA"},
        {0x6B, "#55FFFF", "#AA5500"}, {0x0C, "#FF5555", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        Screen s;
        Put(s, 5, 11, "Hi", c.attribute);
        const std::string svg = ScreenSvg(s, CursorView{});
        // Column 11 starts at (11 - 1) x 9 = 90, and two glyphs span 18. Row 5 starts at 4 x 17 =
        // 68, with the baseline 13.7 below that.
        EXPECT_NE(svg.find("<text x=\"90\" y=\"81.7\" textLength=\"18\" fill=\"" + std::string(c.foreground) +
                           "\">Hi</text>"),
                  std::string::npos)
            << std::hex << int(c.attribute) << "\n"
            << svg;
        if (c.background) {
            EXPECT_NE(svg.find("<rect x=\"90\" y=\"68\" width=\"18\" height=\"17\" fill=\"" +
                               std::string(c.background) + "\"/>"),
                      std::string::npos)
                << std::hex << int(c.attribute);
        } else {
            EXPECT_EQ(Count(svg, "<rect"), 1u);
        }
    }
}

TEST(ScreenSvg, OneBackgroundRectanglePerRunOfEqualBackground) {
    Screen s;
    // The ten cells and the five after them differ only in foreground, so they share one rectangle
    // of 15 x 9 = 135. The third put changes the background and starts a new one at (25 - 1) x 9 =
    // 216.
    Put(s, 3, 10, std::string(10, ' '), 0x17);
    Put(s, 3, 20, std::string(5, ' '), 0x1F);  // same background, other foreground
    Put(s, 3, 25, std::string(3, ' '), 0x47);
    const std::string svg = ScreenSvg(s, CursorView{});
    EXPECT_EQ(Count(svg, "<rect"), 3u);
    EXPECT_NE(svg.find("<rect x=\"81\" y=\"34\" width=\"135\" height=\"17\" fill=\"#0000AA\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"216\" y=\"34\" width=\"27\" height=\"17\" fill=\"#AA0000\"/>"), std::string::npos);
}

TEST(ScreenSvg, GlyphsAreCodePage437AndEscaped) {
    Screen s;
    Put(s, 1, 1, "\xC9\xCD\xBB", 0x04);
    Put(s, 2, 1, "a<&>\"'b", 0x07);
    // The length is passed explicitly. Codes 0x01 and 0x7F must come out as their code page 437
    // pictures, not as control characters.
    Put(s, 3, 1, std::string("\x01\x7F\xB0", 3), 0x07);
    const std::string svg = ScreenSvg(s, CursorView{});
    EXPECT_NE(svg.find(">\u2554\u2550\u2557</text>"), std::string::npos);
    EXPECT_NE(svg.find(">a&lt;&amp;&gt;&quot;&apos;b</text>"), std::string::npos);
    EXPECT_NE(svg.find(">\u263A\u2302\u2591</text>"), std::string::npos);
}

// The blank in column 3 ends the first run, so "cd" starts anew at 3 x 9 = 27. No blank separates
// "cd" from "ef"; there the colour alone breaks the run.
TEST(ScreenSvg, RunsBreakAtBlanksAndColourChanges) {
    Screen s;
    Put(s, 4, 1, "ab cd", 0x07);
    Put(s, 4, 6, "ef", 0x0E);
    const std::string svg = ScreenSvg(s, CursorView{});
    EXPECT_NE(svg.find("<text x=\"0\" y=\"64.7\" textLength=\"18\" fill=\"#AAAAAA\">ab</text>"), std::string::npos);
    EXPECT_NE(svg.find("<text x=\"27\" y=\"64.7\" textLength=\"18\" fill=\"#AAAAAA\">cd</text>"), std::string::npos);
    EXPECT_NE(svg.find("<text x=\"45\" y=\"64.7\" textLength=\"18\" fill=\"#FFFF55\">ef</text>"), std::string::npos);
}

TEST(ScreenSvg, BlinkingCellsAloneBlink) {
    Screen s;
    Put(s, 10, 1, "steady", 0x0C);
    // 0x8C is 0x0C with the top bit set, so both texts have the same red and differ only in
    // blinking.
    Put(s, 11, 1, "Error:", 0x8C);
    const std::string svg = ScreenSvg(s, CursorView{});
    const std::size_t group = svg.find("<g><animate attributeName=\"visibility\"");
    ASSERT_NE(group, std::string::npos);
    EXPECT_GT(svg.find(">Error:</text>"), group);
    EXPECT_LT(svg.find(">steady</text>"), group);
    EXPECT_EQ(Count(svg, "<animate"), 1u);

    Screen calm;
    Put(calm, 10, 1, "steady", 0x0C);
    EXPECT_EQ(Count(ScreenSvg(calm, CursorView{}), "<animate"), 0u);
}

TEST(ScreenSvg, CursorIsDrawnInItsShapeOnlyWhenShown) {
    Screen s;
    Put(s, 6, 3, "x", 0x0E);
    struct Case {
        CursorShape shape;
        const char* rect;
    };
    // The cell's top is 5 x 17 = 85. The underline fills its last two units, from 85 + 17 - 2 =
    // 100, and both shapes take the cell's own foreground.
    const Case cases[] = {
        {CursorShape::Hidden, nullptr},
        {CursorShape::Underline, "<rect x=\"18\" y=\"100\" width=\"9\" height=\"2\" fill=\"#FFFF55\">"},
        {CursorShape::Block, "<rect x=\"18\" y=\"85\" width=\"9\" height=\"17\" fill=\"#FFFF55\">"},
    };
    for (const Case& c : cases) {
        const std::string svg = ScreenSvg(s, CursorView{6, 3, c.shape});
        if (c.rect) {
            EXPECT_NE(svg.find(c.rect), std::string::npos) << svg;
        } else {
            EXPECT_EQ(Count(svg, "<rect"), 1u);
        }
    }
}

TEST(ScreenSvg, OtherPagesDoNotShow) {
    Screen s;
    // 80 x 25 cells of two bytes fill offsets 0 to 3999, so a cell at 4096 lies beyond the visible
    // page.
    s.memory[4096] = 'Z';
    s.memory[4097] = 0x4F;
    EXPECT_EQ(ScreenSvg(s, CursorView{}), ScreenSvg(Screen{}, CursorView{}));
}

}  // namespace
}  // namespace linechop
