// The opening splash: where stars can and cannot fall for every seed, the
// banner's colour, the boxes, and the counted wait.  Its whole screen for
// given start times is the cases splash_* in tests/cases.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "dialogs/credit_lines.h"
#include "dialogs/splash.h"
#include "host/sim_host.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/machine.h"

namespace linechop {
namespace {

// A frame edge: a corner, count line characters, a corner.
Text Edge(char first, int count, char fill, char last) {
    Text edge(1, first);
    edge.append(static_cast<std::size_t>(count), fill);
    edge.push_back(last);
    return edge;
}

// The splash alone, on a machine in the state the run sequence calls it in.
struct SplashFixture : ::testing::Test {
    std::unique_ptr<SimHost> host;
    std::unique_ptr<Machine> machine;
    TimeOfDay start;

    void ShowAt(int minuteUnits, int seconds) {
        start = {12, minuteUnits, seconds, 0};
        SimOptions options;
        options.startTime = start;
        host = std::make_unique<SimHost>(options);
        machine = std::make_unique<Machine>(*host, "");
        SetCursor(*machine, 3, 3);
        SetColors(*machine, 4, 0, 0);
        ShowSplash(*machine);
    }
};

// Replays the generator as the starfield uses it: the colour of the last star.
int LastStarColour(Machine& m) {
    const int colours[] = {0, 27, 1, 15, 31, 3};
    int last = -1;
    for (int pass = 0; pass < 200; ++pass) {
        int r[4];
        const int scale[4] = {6, 24, 80, 6};
        for (int k = 0; k < 4; ++k) r[k] = static_cast<int>(NextRandom(m) * static_cast<double>(scale[k]));
        if (r[0] && r[1] && r[2] && r[3]) last = colours[r[3]];
    }
    return last;
}

TEST_F(SplashFixture, EverySeedKeepsStarsOffTheLastRowsAndColumnAndColoursTheBanner) {
    const std::set<int> starCharacters = {249, 46, 250};
    const std::set<int> starAttributes = {0x8B, 0x01, 0x0F, 0x8F, 0x03};
    // Every seed the time of day can give: the minutes' units digit and the seconds.
    for (int minuteUnits = 0; minuteUnits <= 9; ++minuteUnits) {
        for (int seconds = 0; seconds <= 59; ++seconds) {
            ShowAt(minuteUnits, seconds);
            const Screen& s = machine->screen;
            const std::string when = std::to_string(minuteUnits) + ":" + std::to_string(seconds);

            for (int row : {24, 25})
                for (int column = 1; column <= kColumns; ++column) {
                    ASSERT_EQ(s.character(row, column), ' ') << when << " row " << row << " column " << column;
                    ASSERT_EQ(s.attribute(row, column), 0x04) << when << " row " << row << " column " << column;
                }
            for (int row = 1; row <= 23; ++row) {
                if (row == 2) continue;
                ASSERT_EQ(s.character(row, 80), ' ') << when << " row " << row;
            }
            // Rows 1 and 22 hold nothing but stars.
            for (int row : {1, 22})
                for (int column = 1; column <= 79; ++column) {
                    if (s.character(row, column) == ' ') continue;
                    ASSERT_TRUE(starCharacters.count(s.character(row, column))) << when << " " << row << "," << column;
                    ASSERT_TRUE(starAttributes.count(s.attribute(row, column))) << when << " " << row << "," << column;
                }

            Machine replay(*host, "");
            SeedRandom(replay, TimeText(start));
            const std::uint8_t banner = ConsoleAttribute(LastStarColour(replay), 0);
            for (int column = 1; column <= kColumns; ++column)
                ASSERT_EQ(s.attribute(2, column), banner) << when << " column " << column;
        }
    }
}

TEST_F(SplashFixture, BannerBoxesAndTextsStandWhereTheyBelong) {
    ShowAt(3, 17);
    const Screen& s = machine->screen;
    auto text = [&](int row, int column, std::size_t count) {
        Text out;
        for (std::size_t k = 0; k < count; ++k)
            out.push_back(static_cast<char>(s.character(row, column + static_cast<int>(k))));
        return out;
    };
    EXPECT_EQ(text(2, 1, 80), Text("Evaluator") + Text(52, ' ') + kBannerNotice);
    // The name box: corners, 14-character edges, the sides on row 4, and
    // columns 49 to 51 of row 5 blanked.
    EXPECT_EQ(text(3, 33, 16), Edge('\xC9', 14, '\xCD', '\xBB'));
    EXPECT_EQ(s.character(4, 33), 0xBA);
    EXPECT_EQ(s.character(4, 48), 0xBA);
    EXPECT_EQ(text(5, 33, 19), Edge('\xC8', 14, '\xCD', '\xBC') + "   ");
    EXPECT_EQ(text(4, 36, 8), "LINECHOP");
    EXPECT_EQ(s.attribute(4, 36), 0x0C);
    EXPECT_EQ(s.attribute(3, 33), 0x04);
    // The text box: blanks right of the frame on rows 8 to 19 and 21.
    for (int row = 8; row <= 21; ++row) {
        if (row == 20) continue;
        EXPECT_EQ(text(row, 61, 3), "   ") << "row " << row;
    }
    EXPECT_EQ(text(21, 20, 41), Edge('\xC8', 39, '\xCD', '\xBC'));
    EXPECT_EQ(text(9, 23, 35), "Thank you for evaluating LINECHOP. ");
    EXPECT_EQ(s.attribute(9, 23), 0x04);
    EXPECT_EQ(s.attribute(9, 48), 0x0C);
    EXPECT_EQ(s.attribute(9, 56), 0x04);
    EXPECT_EQ(text(19, 23, 15), "  Thanks again!");
    EXPECT_EQ(s.attribute(19, 25), 0x0C);
    EXPECT_EQ(text(23, 32, 11), "Version 1.0");
    EXPECT_EQ(s.attribute(23, 32), 0x0F);
    // The run goes on in white, at the row after the version.
    EXPECT_EQ(machine->console.attribute, 0x0F);
    EXPECT_EQ(machine->console.row, 24);
    EXPECT_EQ(machine->console.column, 1);
}

TEST_F(SplashFixture, WaitsOneHundredEightyTicksAndLeavesTypedKeys) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("ab<Enter>", options.keys, error)) << error;
    options.recordWaits = true;
    SimHost keyed(options);
    Machine km(keyed, "");
    ShowSplash(km);
    EXPECT_EQ(keyed.ticksElapsed(), 180u);
    EXPECT_EQ(keyed.keysLeft(), 3u);
    ASSERT_EQ(keyed.waits().size(), 1u);
    EXPECT_EQ(keyed.waits()[0].why, PresentReason::ClockWait);
    EXPECT_EQ(keyed.waits()[0].screen.character(23, 32), 'V');
}

}  // namespace
}  // namespace linechop
