// linechop itself, in a real terminal: a tmux pane runs build/linechop in a
// scratch directory while the test types into it as a user would.  The last
// screen (text, colours, blink), the cursor, the exit status and the files
// left behind must be those that linechop-sim gives for the same command and
// keys in a twin directory; the terminal's settings after the run must be
// those before it.  The splash passes at the tests' pace
// (support/test_clock.h), but for the keys typed while it stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files_in.h"
#include "support/scenario.h"
#include "support/terminal_capture.h"
#include "support/test_clock.h"
#include "terminal/tmux_pane.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines first .. first + count - 1 of the inputs: "line n" and CR LF.
std::string Lines(int first, int count) {
    std::string out;
    for (int n = first; n < first + count; ++n) out += "line " + std::to_string(n) + "\r\n";
    return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What linechop-sim prints at the end of a run.
struct SimEnd {
    std::string screen;  // 25 rows of text and 25 of attributes
    std::pair<int, int> cursor{0, 0};
    int status = -1;
};

SimEnd RunSim(const fs::path& dir, const std::string& keys, const std::vector<std::string>& tail) {
    std::string command = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote(LINECHOP_SIM) + " --attrs";
    if (!keys.empty()) command += " --keys " + ShellQuote(keys);
    command += " --";
    for (const std::string& word : tail) command += ' ' + ShellQuote(word);
    const std::vector<std::string> lines = SplitLines(CommandOutput(command + " 2>&1"));
    SimEnd end;
    std::size_t k = 0;
    while (k < lines.size() && lines[k] != "--- final") ++k;
    if (k + 52 >= lines.size()) {
        ADD_FAILURE() << "linechop-sim printed no final screen";
        return end;
    }
    for (std::size_t r = k + 1; r <= k + 50; ++r) end.screen += lines[r] + '\n';
    std::istringstream(lines[k + 51].substr(7)) >> end.cursor.first >> end.cursor.second;
    end.status = std::stoi(lines[k + 52].substr(5));
    return end;
}

// One thing the user does: wait until the text is on the screen, then type.
struct Step {
    std::string waitFor;
    std::string text;                    // typed as it is
    std::string keys;                    // tmux key names, after the text
    std::chrono::milliseconds pause{0};  // before typing, once the text is there
};

struct Case {
    std::string name;
    Files files;                    // the directory before the run
    std::vector<std::string> tail;  // the command's arguments
    std::vector<Step> steps;
    std::string simKeys;  // the same keys for linechop-sim
    int status;
    std::map<int, std::string> rows;  // rows of the last screen as they must read
    Files after;                      // the directory after the run
    bool realClock = false;           // keys are typed while the splash stands
};

// Keys typed while the splash stands: it stands as long as on a PC.
Case DuringTheSplash(Case c) {
    c.realClock = true;
    return c;
}

// Named by its name in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Files kNotes = {{"notes.txt", Lines(1, 250)}};

Files With(Files files, const Files& more) {
    for (const auto& [name, bytes] : more) files[name] = bytes;
    return files;
}

std::vector<Case> Cases() {
    // clang-format off
    return {
        {"TypicalRun", kNotes, {"notes.txt/nt/100"}, {}, "", 0,
         {{8, "  Creating File: NT003.OUT        Writing:  50"},
          {10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."},
          {12, " Thanks for trying us!"}},
         With(kNotes, {{"NT001.OUT", Lines(1, 100)}, {"NT002.OUT", Lines(101, 100)}, {"NT003.OUT", Lines(201, 50)}})},
        {"CollisionAbortedWithQ", With(kNotes, {{"NT001.OUT", "old piece\r\n"}}), {"notes.txt/nt/100"},
         {{"< Q > to abort LINECHOP.", "", "q"}}, "q", 0,
         {{2, "  LINECHOP aborted at user option."}},
         With(kNotes, {{"NT001.OUT", "old piece\r\n"}})},
        {"CollisionOldPiecesDeleted",
         With(kNotes, {{"NT001.OUT", "old 1\r\n"}, {"NT002.OUT", "old 2\r\n"}, {"NT004.OUT", "old 4\r\n"}}),
         {"notes.txt/nt/100"},
         {{"< Q > to abort LINECHOP.", "", "2"}, {"Continue?  'Y' or 'N'...", "", "y"}}, "2y", 0,
         {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kNotes, {{"NT001.OUT", Lines(1, 100)}, {"NT002.OUT", Lines(101, 100)}, {"NT003.OUT", Lines(201, 50)},
                       {"NT004.OUT", "old 4\r\n"}})},
        {"LineCountAskedAgain", kNotes, {"notes.txt/nt/10"}, {{"Enter 0 to abort.", "100", "Enter"}}, "100<Enter>", 0,
         {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kNotes, {{"NT001.OUT", Lines(1, 100)}, {"NT002.OUT", Lines(101, 100)}, {"NT003.OUT", Lines(201, 50)}})},
        {"CtrlCAtTheNameInput", kNotes, {"notes.txt/toolong"},
         {{"LESS than 6 characters", "ab", "C-c"}, {"Hit any key to return to system", "", "x"}}, "ab<Break>x", 0,
         {{17, "         > ab*Break*"}, {18, "Hit any key to return to system"}}, kNotes},
        // Typed while the splash stands: kept for the question that follows.
        DuringTheSplash({"KeyTypedDuringTheSplash", With(kNotes, {{"NT001.OUT", "old piece\r\n"}}),
         {"notes.txt/nt/100"}, {{"Thanks again!", "", "q"}}, "q", 0,
         {{2, "  LINECHOP aborted at user option."}},
         With(kNotes, {{"NT001.OUT", "old piece\r\n"}})}),
        // Keys typed and never asked for are dropped at the end, not left
        // for the shell.
        DuringTheSplash({"KeysNeverAskedForAreDropped", kNotes, {"notes.txt/nt/100"},
         {{"Thanks again!", "echo x", "Enter"}}, "echo x<Enter>", 0,
         {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kNotes, {{"NT001.OUT", Lines(1, 100)}, {"NT002.OUT", Lines(101, 100)}, {"NT003.OUT", Lines(201, 50)}})}),
        // Typed ahead during the splash, an Esc alone stays Esc: it erases
        // the name typed before it, and does not join the letter after it.
        DuringTheSplash({"EscTypedAheadDuringTheSplash", With(kNotes, {{"NT001.OUT", "old piece\r\n"}}),
         {"notes.txt/nt/100"}, {{"Thanks again!", "1ab", "Escape"}, {"Thanks again!", "cd", "Enter", 200ms}},
         "1ab<Esc>cd<Enter>", 0,
         {{10, "  Finshed.... there were  3  files SPLIT out of NOTES.TXT."}},
         With(kNotes, {{"NT001.OUT", "old piece\r\n"}, {"CD001.OUT", Lines(1, 100)}, {"CD002.OUT", Lines(101, 100)},
                       {"CD003.OUT", Lines(201, 50)}})}),
        DuringTheSplash({"EscThenQTypedAheadDuringTheSplash", With(kNotes, {{"NT001.OUT", "old piece\r\n"}}),
         {"notes.txt/nt/100"}, {{"Thanks again!", "", "Escape"}, {"Thanks again!", "q", "", 200ms}}, "<Esc>q", 0,
         {{2, "  LINECHOP aborted at user option."}},
         With(kNotes, {{"NT001.OUT", "old piece\r\n"}})}),
        {"Usage", {}, {}, {}, "", 1, {}, {}},
        {"MissingInput", {}, {"absent.txt"}, {}, "", 1, {}, {}},
    };
    // clang-format on
}

class LinechopInTmux : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    }
    ScratchDir root;
};

TEST_P(LinechopInTmux, EndsAsTheSimulatedRun) {
    const Case& c = GetParam();
    const fs::path run = root.path() / "run", sim = root.path() / "sim";
    WriteFiles(run, c.files);
    WriteFiles(sim, c.files);

    std::vector<std::string> program = {LINECHOP_EXECUTABLE};
    program.insert(program.end(), c.tail.begin(), c.tail.end());
    if (c.realClock) program = OnTheRealClock(program);
    TmuxPane pane(root.path() / "tty", run, program);
    for (const Step& step : c.steps) {
        ASSERT_TRUE(pane.WaitForText(step.waitFor)) << "waiting for \"" << step.waitFor << "\":\n"
                                                    << pane.Capture(false);
        std::this_thread::sleep_for(step.pause);
        if (!step.text.empty()) pane.Literal(step.text);
        if (!step.keys.empty()) pane.Keys(step.keys);
    }
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Capture(false);

    const std::string screen = CaptureToScreenDump(pane.Capture(true));
    const SimEnd expected = RunSim(sim, c.simKeys, c.tail);
    EXPECT_EQ(screen, expected.screen);
    EXPECT_EQ(pane.Cursor(), expected.cursor);
    EXPECT_EQ(pane.Status(), expected.status);
    EXPECT_EQ(pane.Status(), c.status);
    EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    EXPECT_NE(pane.SettingsBefore().find("icanon"), std::string::npos) << pane.SettingsBefore();
    EXPECT_EQ(pane.Leftover(), "");

    const std::vector<std::string> rows = SplitLines(screen);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(rows.at(static_cast<std::size_t>(row - 1)), text) << "row " << row;
    EXPECT_EQ(FilesIn(run), FilesIn(sim));
    EXPECT_EQ(FilesIn(run), c.after);
}

INSTANTIATE_TEST_SUITE_P(Run, LinechopInTmux, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The input is a named pipe that the test fills: 250 lines, then nothing
// more, so that the split stands still inside its third piece.  A
// terminating signal then ends the run: the terminal comes back, the status
// is 128 + the signal, and each piece holds whole lines, the last as many as
// it had got.
class LinechopInTmuxSignal : public ::testing::TestWithParam<int> {};

TEST_P(LinechopInTmuxSignal, DuringASplitClosesThePiecesWithWholeLines) {
    const int signalNumber = GetParam();
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir root;
    const fs::path run = root.path() / "run";
    fs::create_directories(run);
    ASSERT_EQ(::mkfifo((run / "notes.txt").c_str(), 0600), 0);
    // Held open for writing (and reading, so that the open does not wait):
    // the pipe never ends while the run lasts.
    const int feed = ::open((run / "notes.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string lines = Lines(1, 250);
    ASSERT_EQ(::write(feed, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

    TmuxPane pane(root.path() / "tty", run, {LINECHOP_EXECUTABLE, "notes.txt/nt/100"});
    const pid_t pid = pane.Pid();
    ASSERT_GT(pid, 0);
    // Past the splash, the third piece begun and the run waiting in the pipe
    // for the rest of the input.
    ASSERT_TRUE(SleepsAfterMaking(pid, run / "NT003.OUT")) << pane.Capture(false);
    ASSERT_EQ(::kill(pid, signalNumber), 0);
    ASSERT_TRUE(pane.WaitForEnd(10s)) << "linechop did not end on the signal:\n" << pane.Capture(false);
    ::close(feed);

    EXPECT_EQ(pane.Status(), 128 + signalNumber);
    EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    const std::vector<std::string> rows = SplitLines(pane.Capture(false));
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[7], "  Creating File: NT003.OUT        Writing:  50");
    fs::remove(run / "notes.txt");
    EXPECT_EQ(FilesIn(run),
              (Files{{"NT001.OUT", Lines(1, 100)}, {"NT002.OUT", Lines(101, 100)}, {"NT003.OUT", Lines(201, 50)}}));
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
    switch (info.param) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        default: return "signal" + std::to_string(info.param);
    }
}

INSTANTIATE_TEST_SUITE_P(From, LinechopInTmuxSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT), SignalName);

}  // namespace
}  // namespace linechop::testing
