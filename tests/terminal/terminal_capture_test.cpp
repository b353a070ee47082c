// The reading of a tmux capture (text with SGR changes) as a screen dump.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/terminal_capture.h"

namespace linechop::testing {
namespace {

std::vector<std::string> Lines(const std::string& dump) {
    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// A capture of one row followed by 24 blank rows in the last row's rendition.
std::string OneRow(const std::string& row) {
    std::string capture = row + "\n";
    for (int r = 2; r <= 25; ++r) capture += Blanks(80) + "\n";
    return capture;
}

TEST(TerminalCapture, RenditionsBecomeAttributeBytes) {
    struct Case {
        const char* what;
        std::string row;         // cells 1 and 2 are "ab", the other 78 blanks
        const char* attributes;  // of cells 1 and 2
    };
    const std::vector<Case> cases = {
        {"bright white on black", "\x1b[97m\x1b[40mab", "0F0F"},
        {"PC order of the colours", "\x1b[34m\x1b[41ma\x1b[36m\x1b[43mb", "4163"},
        {"bright colours", "\x1b[94;40ma\x1b[93mb", "090E"},
        {"blink", "\x1b[5m\x1b[91m\x1b[40ma\x1b[25mb", "8C0C"},
        {"one sequence, several codes", "\x1b[0;5;31;47mab", "F4F4"},
        {"the 16 colours as 256-colour numbers", "\x1b[38;5;8m\x1b[48;5;1ma\x1b[38:5:15mb", "484F"},
        {"reset to the terminal's defaults", "\x1b[37;40ma\x1b[0mb", "07--"},
        {"default foreground", "\x1b[37;40ma\x1b[39mb", "07--"},
        {"bold, then normal intensity", "\x1b[37;40;1ma\x1b[22mb", "--07"},
        {"underline and reverse", "\x1b[37;40;4ma\x1b[24;7mb", "----"},
        {"colours a PC has not", "\x1b[38;5;200;40ma\x1b[38;2;1;2;3mb", "----"},
        {"bright background", "\x1b[37;100mab", "----"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = Lines(CaptureToScreenDump(OneRow(c.row + Blanks(78))));
        ASSERT_EQ(lines.size(), 50u) << c.what;
        EXPECT_EQ(lines[0], "ab") << c.what;
        EXPECT_EQ(lines[25].substr(0, 4), c.attributes) << c.what;
    }
}

TEST(TerminalCapture, RenditionCarriesOnAcrossRowsAndGlyphsAreOneCellEach) {
    // Row 1 ends in red on blue; row 2 begins without a change.
    std::string capture = "\x1b[37m\x1b[40m\xe2\x95\x94\xe2\x95\x90" + Blanks(77) + "\x1b[31m\x1b[44m \n";
    capture += "x" + Blanks(79) + "\n";
    for (int r = 3; r <= 25; ++r) capture += "\x1b[0m" + Blanks(80) + "\n";
    std::vector<std::string> lines = Lines(CaptureToScreenDump(capture));
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "\xe2\x95\x94\xe2\x95\x90");  // trailing blanks dropped, as in a dump
    EXPECT_EQ(lines[1], "x");
    EXPECT_EQ(lines[25], Repeat("07", 79) + "14");
    EXPECT_EQ(lines[26], Repeat("14", 80));
    EXPECT_EQ(lines[27], std::string(160, '-'));
}

TEST(TerminalCapture, CellsThatAreNotThereHaveNoAttribute) {
    // A short capture: rows cut short and rows missing (never drawn, or trimmed).
    std::vector<std::string> lines = Lines(CaptureToScreenDump("\x1b[37;40mab\n"));
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[25], "0707" + std::string(156, '-'));
    EXPECT_EQ(lines[49], std::string(160, '-'));
}

}  // namespace
}  // namespace linechop::testing
