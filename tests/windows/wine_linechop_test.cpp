// linechop.exe, the Windows build's program, in an 80 x 25 tmux pane under
// Wine, typed into as a user would: the splash, the title, a split and its
// report, the collision dialog's three answers, the line editor's keys, and
// Ctrl-C in the line editor and outside it.  Each screen must be the one
// the Linux build's linechop-sim shows for the same command and keys in a
// twin directory (the Linux tmux tests hold the Linux program to those),
// cell for cell but for the cells Wine's console draws otherwise (grey on
// a colour); then the cursor, the exit status, the files left, and the
// terminal's settings as they were.  The splash passes at the tests' pace
// (support/test_clock.h).  Skipped without wine, tmux or the Windows build
// (LINECHOP_WINDOWS_BUILD).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files_in.h"
#include "support/scenario.h"
#include "support/test_clock.h"
#include "windows/wine_pane.h"
#include "windows/wine_prefix.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path WindowsProgram() { return WindowsBuild() / "linechop.exe"; }

std::string Lines(int first, int count) {
    std::string out;
    for (int n = first; n < first + count; ++n) out += "line " + std::to_string(n) + "\r\n";
    return out;
}

Files With(Files files, const Files& more) {
    for (const auto& [name, bytes] : more) files[name] = bytes;
    return files;
}

// The screens linechop-sim shows at its waits and at its end.
struct SimScreens {
    std::vector<std::string> waits;  // 25 rows of text and 25 of attributes each
    std::string final;
    std::pair<int, int> cursor{0, 0};  // the final screen's, row and column from 1
    int status = -1;
};

SimScreens RunSim(const fs::path& dir, const std::string& keys, const std::vector<std::string>& tail) {
    std::string command = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote(LINECHOP_SIM) + " --attrs --waits";
    if (!keys.empty()) command += " --keys " + ShellQuote(keys);
    command += " --";
    for (const std::string& word : tail) command += ' ' + ShellQuote(word);
    std::istringstream out(CommandOutput(command + " 2>&1"));
    SimScreens screens;
    std::string* screen = nullptr;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("--- wait ", 0) == 0) {
            screens.waits.emplace_back();
            screen = &screens.waits.back();
        } else if (line == "--- final") {
            screen = &screens.final;
        } else if (line.rfind("cursor ", 0) == 0) {
            std::istringstream(line.substr(7)) >> screens.cursor.first >> screens.cursor.second;
        } else if (line.rfind("exit ", 0) == 0) {
            screens.status = std::stoi(line.substr(5));
        } else if (screen != nullptr) {
            *screen += line + "\n";
        }
    }
    return screens;
}

// One thing the user does: wait until the text is on the screen (or, with
// none, a moment: an Esc alone must not run into the next key), then type.
struct Step {
    std::string waitFor;
    std::string text;       // typed as it is
    std::string keys = "";  // tmux key names (or "-H" and bytes), after the text
};
constexpr auto kMomentBetweenKeys = 300ms;

struct Case {
    std::string name;
    Files files;                    // the directory before the run
    std::vector<std::string> tail;  // the command's arguments
    std::vector<Step> steps;
    std::string simKeys;  // the same keys for linechop-sim
    int status;
    std::map<int, std::string> rows;  // rows of the last screen as they must read
    Files after;                      // the directory after the run
    // Ended by a Ctrl-C outside the line editor, which linechop-sim has no
    // key for: the last screen is linechop-sim's at its wait of this
    // number (from 1: the splash), the status SIGINT's.
    std::size_t endedAtWait = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Files kNotes = {{"notes.txt", Lines(1, 250)}};
const Files kThreePieces =
    With(kNotes, {{"NT001.OUT", Lines(1, 100)}, {"NT002.OUT", Lines(101, 100)}, {"NT003.OUT", Lines(201, 50)}});
const Files kOldPiece = With(kNotes, {{"NT001.OUT", "old piece\r\n"}});
const char* const kQuestion = "< Q > to abort LINECHOP.";

std::vector<Case> Cases() {
    // clang-format off
    return {
        {"TypicalRun", kNotes, {"notes.txt/nt/100"}, {}, "", 0,
         {{2, " \xE2\x95\x94[ LINECHOP ]\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
              "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97"},
          {8, "  Creating File: NT003.OUT        Writing:  50"},
          {10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         kThreePieces},
        // The collision dialog's three answers.
        {"CollisionNewBase", kOldPiece, {"notes.txt/nt/100"}, {{kQuestion, "1"}, {"LESS than 6 characters", "cd", "Enter"}},
         "1cd<Enter>", 0, {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kOldPiece, {{"CD001.OUT", Lines(1, 100)}, {"CD002.OUT", Lines(101, 100)}, {"CD003.OUT", Lines(201, 50)}})},
        {"CollisionOldPiecesDeleted",
         With(kNotes, {{"NT001.OUT", "old 1\r\n"}, {"NT002.OUT", "old 2\r\n"}, {"NT004.OUT", "old 4\r\n"}}),
         {"notes.txt/nt/100"}, {{kQuestion, "2"}, {"Continue?  'Y' or 'N'...", "y"}}, "2y", 0,
         {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kThreePieces, {{"NT004.OUT", "old 4\r\n"}})},
        {"CollisionAbortedWithQ", kOldPiece, {"notes.txt/nt/100"}, {{kQuestion, "q"}}, "q", 0,
         {{2, "  LINECHOP aborted at user option."}}, kOldPiece},
        // The line editor: letters, Backspace, the arrows, Del, Ins, Home
        // (sent as a terminal's ESC [ H: Wine knows no other Home of
        // tmux's), Esc, and Ctrl with a letter.
        {"LineEditorKeys", kOldPiece, {"notes.txt/nt/100"},
         {{kQuestion, "1"}, {"LESS than 6 characters", "wxyz", "BSpace Left Left DC"}, {"", "a", "-H 1b 5b 48"},
          {"", "b", "IC"}, {"", "c", "Escape"}, {"", "e", "C-b"}, {"", "f", "Enter"}},
         "1wxyz<BS><Left><Left><Del>a<Home>b<Ins>c<Esc>e<C-b>f<Enter>", 0,
         {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kOldPiece, {{"F001.OUT", Lines(1, 100)}, {"F002.OUT", Lines(101, 100)}, {"F003.OUT", Lines(201, 50)}})},
        // Ctrl-C in the line editor is its Break; at the collision
        // question it ends the run as on Linux (130), nothing written.
        {"CtrlCAtTheNameInput", kNotes, {"notes.txt/toolong"},
         {{"LESS than 6 characters", "ab", "C-c"}, {"Hit any key to return to system", "", "x"}}, "ab<Break>x", 0,
         {{17, "         > ab*Break*"}, {18, "Hit any key to return to system"}}, kNotes},
        {"CtrlCAtTheCollisionQuestion", kOldPiece, {"notes.txt/nt/100"}, {{kQuestion, "", "C-c"}}, "", 130,
         {{9, "Error: File: NT001.OUT already exists as an output file...."}}, kOldPiece, 2},
        {"Usage", {}, {}, {}, "", 1, {}, {}},
    };
    // clang-format on
}

class WineLinechop : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (const std::string why = WhyNoWineRuns(WindowsProgram()); !why.empty()) GTEST_SKIP() << why;
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_FALSE(WinePrefix::Path().empty()) << "the Wine prefix was not made";
    }
    // linechop.exe with these arguments in a pane, in `dir`.
    std::unique_ptr<TmuxPane> Start(const fs::path& dir, const std::vector<std::string>& tail) {
        std::vector<std::string> program = {"env", "WINEPREFIX=" + WinePrefix::Path().string(), "WINEDEBUG=-all",
                                            "wine", WindowsProgram().string()};
        program.insert(program.end(), tail.begin(), tail.end());
        return std::make_unique<TmuxPane>(root.path() / "tty", dir, program);
    }
    ScratchDir root;
};

// The pane against a screen of linechop-sim's, Wine's grey on a colour
// masked; blinking cells as the host shows them between blinks.
void ExpectScreen(const TmuxPane& pane, std::string expected, const std::string& what) {
    std::string got = PaneDump(pane);
    BlinkInSoftware(expected);
    MaskGreyOnColour(expected, got);
    EXPECT_EQ(got, expected) << what;
}

TEST_P(WineLinechop, ShowsTheScreensOfLinux) {
    const Case& c = GetParam();
    const fs::path run = root.path() / "run", sim = root.path() / "sim";
    WriteFiles(run, c.files);
    WriteFiles(sim, c.files);
    const SimScreens expected = RunSim(sim, c.simKeys, c.tail);
    auto pane = Start(run, c.tail);
    for (const Step& step : c.steps) {
        if (step.waitFor.empty()) std::this_thread::sleep_for(kMomentBetweenKeys);
        else
            ASSERT_TRUE(pane->WaitForText(step.waitFor)) << "waiting for \"" << step.waitFor << "\":\n"
                                                         << pane->Capture(false);
        if (!step.text.empty()) pane->Literal(step.text);
        if (!step.keys.empty()) pane->Keys(step.keys);
    }
    ASSERT_TRUE(pane->WaitForEnd()) << pane->Capture(false);

    if (c.endedAtWait > 0) {
        ASSERT_GE(expected.waits.size(), c.endedAtWait);
        ExpectScreen(*pane, expected.waits[c.endedAtWait - 1], "the screen of the wait the run ended at");
    } else {
        ExpectScreen(*pane, expected.final, "the last screen");
        EXPECT_EQ(pane->Cursor(), expected.cursor);
        EXPECT_EQ(pane->Status(), expected.status);
    }
    EXPECT_EQ(pane->Status(), c.status);
    EXPECT_EQ(pane->SettingsAfter(), pane->SettingsBefore());
    std::istringstream rows(pane->Capture(false));
    std::vector<std::string> lines;
    for (std::string line; std::getline(rows, line);) lines.push_back(line);
    for (const auto& [row, text] : c.rows)
        EXPECT_EQ(lines.size() >= static_cast<std::size_t>(row) ? lines[row - 1] : "", text) << "row " << row;
    EXPECT_EQ(FilesIn(run), FilesIn(sim));
    EXPECT_EQ(FilesIn(run), c.after);
}

INSTANTIATE_TEST_SUITE_P(Run, WineLinechop, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A Ctrl-Z with bytes after it: the line that says so is held while the
// screen is the console's and comes below the last screen, once.
TEST(WineLinechopCtrlZ, IsNotedBelowTheLastScreen) {
    if (const std::string why = WhyNoWineRuns(WindowsProgram()); !why.empty()) GTEST_SKIP() << why;
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(WinePrefix::Path().empty()) << "the Wine prefix was not made";
    ScratchDir root;
    const fs::path run = root.path() / "run";
    WriteFiles(run, {{"in.txt", Lines(1, 70) + "\x1A" + Lines(71, 30)}});
    TmuxPane pane(root.path() / "tty", run,
                  {"env", "WINEPREFIX=" + WinePrefix::Path().string(), "WINEDEBUG=-all", "wine",
                   WindowsProgram().string(), "in.txt/ab/30"});
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Capture(false);
    EXPECT_EQ(pane.Status(), 0);
    std::istringstream text(pane.Capture(false));
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) rows.push_back(row);
    const auto at = [&](const std::string& start) {
        return std::find_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(start, 0) == 0; });
    };
    const auto report = at("  Finshed.... there were  3  files SPLIT out of IN.TXT.");
    const auto noted = at("linechop: a Ctrl-Z (0x1A) at byte offset");
    ASSERT_NE(report, rows.end()) << pane.Capture(false);
    ASSERT_NE(noted, rows.end()) << pane.Capture(false);
    EXPECT_GT(noted, report + 3) << "the line is not below the report and its credit line";
    EXPECT_EQ(FilesIn(run).at("AB003.OUT"), Lines(61, 10));
}

// The splash, slowed down to be looked at, against linechop-sim's: the
// same frames, texts and colours; its stars are the clock's (each run has
// its own sky), so the cells of a star in either are not compared, nor the
// colour of the banner row, the last star's.  A Ctrl-C ends the splash and
// the run as SIGINT does, nothing written.
TEST(WineLinechopSplash, ShowsTheSplashOfLinuxAndEndsOnCtrlC) {
    if (const std::string why = WhyNoWineRuns(WindowsProgram()); !why.empty()) GTEST_SKIP() << why;
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(WinePrefix::Path().empty()) << "the Wine prefix was not made";
    ScratchDir root;
    const fs::path run = root.path() / "run", sim = root.path() / "sim";
    WriteFiles(run, kNotes);
    WriteFiles(sim, kNotes);
    const SimScreens expected = RunSim(sim, "", {"notes.txt/nt/100"});
    ASSERT_FALSE(expected.waits.empty());
    // About five seconds of splash.
    TmuxPane pane(root.path() / "tty", run,
                  {"env", "LINECHOP_CLOCK_SPEED=2", "WINEPREFIX=" + WinePrefix::Path().string(), "WINEDEBUG=-all",
                   "wine", WindowsProgram().string(), "notes.txt/nt/100"});
    ASSERT_TRUE(pane.WaitForText("Version 1.0")) << pane.Capture(false);
    std::this_thread::sleep_for(200ms);  // the whole splash drawn
    DumpCells want = CellsOf(expected.waits[0]), got = CellsOf(PaneDump(pane));
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // The stars: ".", and the glyphs of 250 and 249.
            auto star = [](const std::string& glyph) {
                return glyph == "." || glyph == "\xC2\xB7" || glyph == "\xE2\x88\x99";
            };
            if (!star(want.glyphs[row][column]) && !star(got.glyphs[row][column])) continue;
            for (DumpCells* cells : {&want, &got}) {
                cells->glyphs[row][column].assign(1, ' ');
                cells->attributes[row][column].assign(2, '?');
            }
        }
    }
    for (DumpCells* cells : {&want, &got})
        for (std::string& attribute : cells->attributes[1]) attribute.assign(2, '?');
    std::string wantDump = DumpOf(want), gotDump = DumpOf(got);
    BlinkInSoftware(wantDump);
    MaskGreyOnColour(wantDump, gotDump);
    EXPECT_EQ(gotDump, wantDump);
    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitForEnd(10s)) << pane.Capture(false);
    EXPECT_EQ(pane.Status(), 130);
    EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    EXPECT_EQ(FilesIn(run), kNotes);
}

}  // namespace
}  // namespace linechop::testing
