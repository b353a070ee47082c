// linechop as a Unix user meets it in a terminal: the job-control keys
// outside the line editor (Ctrl-C, Ctrl-\ and Ctrl-Z, then fg), the other
// signals that end a process, the bell for every refused key and under a
// storm, a terminal of 24 rows, the screen going to a file (the hint, the
// error on standard error), a locale without UTF-8 and a terminal that
// cannot place the cursor.  Each case is one run in a tmux pane whose shell
// has job control; the terminal's settings after the run (and while it is
// stopped) must be the ones before it, and the shell goes on at the start of
// a line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/files_in.h"
#include "support/scenario.h"
#include "support/split_runs.h"
#include "support/test_clock.h"
#include "terminal/tmux_pane.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> RowsOf(const std::string& capture) {
    std::vector<std::string> rows;
    std::istringstream in(capture);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

const std::string kMenu = "< Q > to abort LINECHOP.";

class UnixTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        fs::create_directories(run);
    }
    void TearDown() override {
        if (feed >= 0) ::close(feed);
    }

    void Write(const Files& files) const {
        for (const auto& [name, bytes] : files) std::ofstream(run / name, std::ios::binary) << bytes;
    }
    // The program's arguments after `prefix` (env settings, a shell), the
    // tail last; with a log, the bytes it writes to the terminal are kept.
    void Start(const std::vector<std::string>& program, bool keepOutput = false, int rows = 25) {
        pane = std::make_unique<TmuxPane>(root.path() / "tty", run, program,
                                          keepOutput ? root.path() / "output.bin" : fs::path(), rows);
    }
    std::string Output() const { return FileText(root.path() / "output.bin"); }

    // The input is a named pipe that the test fills, first with 250 lines:
    // the split stands still in its third piece, waiting for more.
    void FeedThroughAPipe() {
        ASSERT_EQ(::mkfifo((run / "notes.txt").c_str(), 0600), 0);
        // Held open for writing (and reading, so that the open does not wait).
        feed = ::open((run / "notes.txt").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        Feed(NumberedLines(1, 250));
    }
    void Feed(const std::string& lines) const {
        ASSERT_EQ(::write(feed, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    void EndTheInput() {
        ::close(feed);
        feed = -1;
    }
    // The run waiting in the menu of a first piece that exists (the files
    // of kFilesForTheMenu).
    void StartInTheMenu() {
        Write(kFilesForTheMenu);
        Start({LINECHOP_EXECUTABLE, "notes.txt/nt/100"});
        ASSERT_TRUE(pane->WaitForText(kMenu)) << pane->Capture(false);
    }
    const Files kFilesForTheMenu = {{"notes.txt", NumberedLines(1, 250)}, {"NT001.OUT", "old\r\n"}};
    // Past the splash, the third piece begun and the run waiting in the pipe.
    bool WaitingInTheThirdPiece() const { return SleepsAfterMaking(pane->Pid(), run / "NT003.OUT"); }

    // The run ended soon after what the test did, with the terminal as it was.
    void ExpectEnd(int status, std::chrono::milliseconds within = 5s) const {
        ASSERT_TRUE(pane->WaitForEnd(within)) << "the run did not end:\n" << pane->Capture(false);
        EXPECT_EQ(pane->Status(), status);
        EXPECT_EQ(pane->SettingsAfter(), pane->SettingsBefore());
        EXPECT_NE(pane->SettingsBefore().find(" icanon"), std::string::npos) << pane->SettingsBefore();
    }
    // Stopped by a key: the terminal given back as it was found, the cursor
    // shown; then fg typed.
    void ExpectStoppedThenContinue(int stops = 1) const {
        ASSERT_TRUE(WaitUntil([&] { return pane->Stops() == stops; }, 5s)) << pane->Capture(false);
        EXPECT_EQ(pane->SettingsStopped(), pane->SettingsBefore());
        EXPECT_EQ(pane->Tmux("display -p -t t '#{cursor_flag}'"), "1\n");
        pane->Literal("fg");
        pane->Keys("Enter");
    }

    ScratchDir root;
    const fs::path run = root.path() / "run";
    std::unique_ptr<TmuxPane> pane;
    int feed = -1;
};

const std::string kLinechop = LINECHOP_EXECUTABLE;

TEST_F(UnixTerminal, CtrlCDuringTheSplashEndsTheRunAtOnce) {
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start(OnTheRealClock({kLinechop, "notes.txt/nt/100"}));
    ASSERT_TRUE(pane->WaitForText("Thanks again!")) << pane->Capture(false);
    pane->Keys("C-c");
    ExpectEnd(128 + SIGINT, 3s);
    EXPECT_NE(pane->Capture(false).find("Thank you for evaluating LINECHOP."), std::string::npos);
    EXPECT_EQ(FilesIn(run), (Files{{"notes.txt", NumberedLines(1, 250)}}));
}

TEST_F(UnixTerminal, CtrlCDuringTheSplitClosesThePiecesWithWholeLines) {
    FeedThroughAPipe();
    Start({kLinechop, "notes.txt/nt/100"});
    ASSERT_TRUE(WaitingInTheThirdPiece()) << pane->Capture(false);
    pane->Keys("C-c");
    ExpectEnd(128 + SIGINT);
    fs::remove(run / "notes.txt");
    EXPECT_EQ(FilesIn(run), (Files{{"NT001.OUT", NumberedLines(1, 100)},
                                   {"NT002.OUT", NumberedLines(101, 100)},
                                   {"NT003.OUT", NumberedLines(201, 50)}}));
}

// Input that comes slowly is shown as it comes: each few lines fed move
// row 8 within a second, without waiting for a block to fill.
TEST_F(UnixTerminal, ASlowlyFedPipeMovesTheProgressLineAsLinesCome) {
    FeedThroughAPipe();
    Start({kLinechop, "notes.txt/nt/100"});
    ASSERT_TRUE(WaitingInTheThirdPiece()) << pane->Capture(false);
    for (int fed = 250; fed < 290; fed += 10) {
        Feed(NumberedLines(fed + 1, 10));
        const std::string row = "  Creating File: NT003.OUT        Writing:  " + std::to_string(fed + 10 - 200);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto rows = RowsOf(pane->Capture(false));
                return rows.size() > 7 && rows[7] == row;
            },
            1s))
            << "wanted \"" << row << "\"\n"
            << pane->Capture(false);
    }
    EndTheInput();
    ExpectEnd(0, 10s);
}

// A Ctrl-Z that ends the input with bytes after it: the line that says so
// goes to standard error once the terminal is given back, below the last
// screen and at the start of a line; the screen above it is the report.
TEST_F(UnixTerminal, ACtrlZWithBytesAfterItIsNotedBelowTheLastScreen) {
    Write({{"in.txt", NumberedLines(1, 70) + "\x1A" + NumberedLines(71, 30)}});
    Start({kLinechop, "in.txt/ab/30"});
    ExpectEnd(0, 30s);
    const std::vector<std::string> rows = RowsOf(pane->Capture(false));
    const std::string note = "linechop: a Ctrl-Z (0x1A) at byte offset 840, line 71, ended the input: the 360";
    const auto report = std::find(rows.begin(), rows.end(), "  Finshed.... there were  3  files SPLIT out of IN.TXT.");
    const auto noted = std::find(rows.begin(), rows.end(), note);
    ASSERT_NE(report, rows.end()) << pane->Capture(false);
    ASSERT_NE(noted, rows.end()) << pane->Capture(false);
    EXPECT_GT(noted, report + 3) << "the line is not below the report and its credit line";
    EXPECT_EQ(*(noted + 1), "bytes after it are not in the pieces");  // the pane's 80 columns wrap it
    EXPECT_EQ(std::count(rows.begin(), rows.end(), note), 1);
    EXPECT_EQ(FilesIn(run).at("AB003.OUT"), NumberedLines(61, 10));
}

// Old pieces go one per second: the key ends the run in the first wait.
TEST_F(UnixTerminal, CtrlCDuringTheDeletionWaits) {
    Files old;
    for (int n = 1; n <= 6; ++n) old[PieceName("NT", n)] = "old " + std::to_string(n) + "\r\n";
    Write(old);
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start(OnTheRealClock({kLinechop, "notes.txt/nt/100"}));
    ASSERT_TRUE(pane->WaitForText(kMenu)) << pane->Capture(false);
    pane->Literal("2");
    ASSERT_TRUE(pane->WaitForText("Continue?")) << pane->Capture(false);
    pane->Literal("y");
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(run / "NT001.OUT"); }, 5s)) << pane->Capture(false);
    pane->Keys("C-c");
    ExpectEnd(128 + SIGINT, 1500ms);
    const Files left = FilesIn(run);
    EXPECT_EQ(left.count("NT001.OUT"), 0u);
    for (int n = 3; n <= 6; ++n) EXPECT_EQ(left.at(PieceName("NT", n)), old[PieceName("NT", n)]) << n;
    if (left.count("NT002.OUT")) {
        EXPECT_EQ(left.at("NT002.OUT"), old["NT002.OUT"]);
    }
}

struct SignalKey {
    const char* key;  // as tmux names it
    int signalNumber;
};

// Named without the key's backslash, which would join the next test's line
// in the list the build reads.
void PrintTo(const SignalKey& key, std::ostream* os) { *os << "signal " << key.signalNumber; }

class UnixTerminalKeyInAMenu : public UnixTerminal, public ::testing::WithParamInterface<SignalKey> {};

TEST_P(UnixTerminalKeyInAMenu, EndsTheRunAsItsSignal) {
    const Files files = kFilesForTheMenu;
    StartInTheMenu();
    if (HasFatalFailure()) return;
    pane->Keys(ShellQuote(GetParam().key));
    ExpectEnd(128 + GetParam().signalNumber);
    EXPECT_EQ(FilesIn(run), files);
}

INSTANTIATE_TEST_SUITE_P(Key, UnixTerminalKeyInAMenu,
                         ::testing::Values(SignalKey{"C-c", SIGINT}, SignalKey{"C-\\", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SignalKey>& info) {
                             return info.param.signalNumber == SIGINT ? std::string("CtrlC")
                                                                      : std::string("CtrlBackslash");
                         });

TEST_F(UnixTerminal, CtrlZOrSigtstpThenFgInAMenu) {
    const Files files = kFilesForTheMenu;
    StartInTheMenu();
    if (HasFatalFailure()) return;
    const std::string menu = pane->Capture(true);
    pane->Keys("C-z");
    ExpectStoppedThenContinue();
    // The whole screen drawn again: the shell's lines are gone.
    ASSERT_TRUE(WaitUntil([&] { return pane->Capture(true) == menu; }, 5s)) << pane->Capture(false);
    // The same for SIGTSTP from outside.
    ASSERT_EQ(::kill(pane->Pid(), SIGTSTP), 0);
    ExpectStoppedThenContinue(2);
    ASSERT_TRUE(WaitUntil([&] { return pane->Capture(true) == menu; }, 5s)) << pane->Capture(false);
    pane->Literal("q");
    ExpectEnd(0);
    EXPECT_EQ(RowsOf(pane->Capture(false)).at(1), "  LINECHOP aborted at user option.");
    EXPECT_EQ(FilesIn(run), files);
}

TEST_F(UnixTerminal, CtrlZThenFgDuringTheSplit) {
    FeedThroughAPipe();
    Start({kLinechop, "notes.txt/nt/100"});
    ASSERT_TRUE(WaitingInTheThirdPiece()) << pane->Capture(false);
    pane->Keys("C-z");
    ExpectStoppedThenContinue();
    Feed(NumberedLines(251, 40));
    EndTheInput();
    ExpectEnd(0, 10s);
    const std::string screen = pane->Capture(false);
    const std::vector<std::string> rows = RowsOf(screen);
    ASSERT_GE(rows.size(), 12u) << screen;
    EXPECT_EQ(rows[7], "  Creating File: NT003.OUT        Writing:  90");
    EXPECT_EQ(rows[9], "  Finshed.... there were  3  files SPLIT out of NOTES.TXT.");
    EXPECT_EQ(screen.find("Stopped"), std::string::npos) << screen;
    fs::remove(run / "notes.txt");
    EXPECT_EQ(FilesIn(run), (Files{{"NT001.OUT", NumberedLines(1, 100)},
                                   {"NT002.OUT", NumberedLines(101, 100)},
                                   {"NT003.OUT", NumberedLines(201, 90)}}));
}

// Stopped while a name is typed, the run comes back with the line and the
// cursor as they were, and the name is finished as if nothing happened.
TEST_F(UnixTerminal, SigtstpThenFgWhileANameIsTyped) {
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start({kLinechop, "notes.txt/toolong/100"});
    ASSERT_TRUE(pane->WaitForText("LESS than 6 characters")) << pane->Capture(false);
    pane->Literal("ab");
    ASSERT_TRUE(pane->WaitForText("> ab")) << pane->Capture(false);
    const std::string typing = pane->Capture(true);
    const std::pair<int, int> cursor = pane->Cursor();
    ASSERT_EQ(::kill(pane->Pid(), SIGTSTP), 0);
    ExpectStoppedThenContinue();
    ASSERT_TRUE(WaitUntil([&] { return pane->Capture(true) == typing; }, 5s)) << pane->Capture(false);
    EXPECT_EQ(pane->Cursor(), cursor);
    EXPECT_EQ(pane->Tmux("display -p -t t '#{cursor_flag}'"), "1\n");
    pane->Literal("c");
    pane->Keys("Enter");
    ExpectEnd(0, 10s);
    EXPECT_EQ(FileText(run / "ABC001.OUT"), NumberedLines(1, 100));
}

// Shrunk, the screen is drawn clipped: its top rows in a clock wait (the
// splash), the rows the cursor is on in a key wait (a menu); grown again, it
// is drawn whole.
TEST_F(UnixTerminal, AResizeIsDrawnInTheSplashAndInAMenu) {
    Write({{"notes.txt", NumberedLines(1, 250)}, {"NT001.OUT", "old\r\n"}});
    Start(OnTheRealClock({kLinechop, "notes.txt/nt/100"}));
    struct Phase {
        std::string shown, goneWhenSmall, stillShown;
    };
    for (const Phase& phase :
         {Phase{"Thanks again!", "Thanks again!", "Evaluator"}, Phase{kMenu, "LINECHOP ]", kMenu}}) {
        SCOPED_TRACE(phase.shown);
        ASSERT_TRUE(pane->WaitForText(phase.shown)) << pane->Capture(false);
        std::this_thread::sleep_for(200ms);
        const std::string whole = pane->Capture(true);
        pane->Tmux("resize-window -t t -x 40 -y 10");
        ASSERT_TRUE(WaitUntil([&] { return pane->Capture(false).find(phase.goneWhenSmall) == std::string::npos; }, 2s))
            << pane->Capture(false);
        EXPECT_NE(pane->Capture(false).find(phase.stillShown.substr(0, 30)), std::string::npos) << pane->Capture(false);
        pane->Tmux("resize-window -t t -x 80 -y 25");
        EXPECT_TRUE(WaitUntil([&] { return pane->Capture(true) == whole; }, 2s)) << pane->Capture(false);
    }
    pane->Literal("q");
    ExpectEnd(0);
}

// The screen going to a file, the terminal names each question once, on
// standard error, as it comes: the menu, then the name prompt, not the
// keys typed into it.
TEST_F(UnixTerminal, AHintWhileAKeyIsAwaitedWithTheScreenElsewhere) {
    Write({{"notes.txt", NumberedLines(1, 250)}, {"NT001.OUT", "old\r\n"}});
    Start({"sh", "-c", "exec \"$0\" notes.txt/nt/100 > screen.txt", kLinechop});
    const std::string hint = "linechop: waiting for a key: ";
    ASSERT_TRUE(pane->WaitForText(hint + "Enter < 1 > to select a new output file name,")) << pane->Capture(false);
    EXPECT_NE(FileText(run / "screen.txt").find(kMenu), std::string::npos);
    pane->Literal("1");
    ASSERT_TRUE(pane->WaitForText(hint + "Enter New File name for SPLIT (REMEMBER,"))  // the line wraps
        << pane->Capture(false);
    pane->Literal("ab");
    pane->Keys("Enter");
    ExpectEnd(0, 10s);
    const std::string screen = pane->Capture(false);
    std::size_t hints = 0;
    for (std::size_t at = screen.find(hint); at != std::string::npos; at = screen.find(hint, at + 1)) ++hints;
    EXPECT_EQ(hints, 2u) << screen;
    EXPECT_NE(FileText(run / "screen.txt").find("files SPLIT out of NOTES.TXT."), std::string::npos);
    EXPECT_EQ(FilesIn(run).count("AB003.OUT"), 1u);
}

// With the screen going elsewhere, a run-time error says why on standard
// error as well: with the terminal for the keys, and with no terminal at all.
struct ShellCommand {
    const char* name;
    const char* command;  // $0 is linechop
};

void PrintTo(const ShellCommand& command, std::ostream* os) { *os << command.name; }

class UnixTerminalErrorElsewhere : public UnixTerminal, public ::testing::WithParamInterface<ShellCommand> {};

TEST_P(UnixTerminalErrorElsewhere, GoesToStandardErrorToo) {
    std::string oneLongLine;  // line feeds alone: past 32767 characters, error 5
    for (int n = 1; n <= 5000; ++n) oneLongLine += "line " + std::to_string(n) + "\n";
    Write({{"g.txt", oneLongLine}});
    Start({"sh", "-c", GetParam().command, kLinechop});
    ExpectEnd(5, 30s);
    EXPECT_EQ(FileText(run / "errors.txt"), "linechop: Illegal function call (error 5)\n");
    EXPECT_NE(FileText(run / "screen.txt").find("Illegal function call in module LINECHOP"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Run, UnixTerminalErrorElsewhere,
                         ::testing::Values(ShellCommand{"KeysFromTheTerminal",
                                                        "exec \"$0\" g.txt/g/100 > screen.txt 2> errors.txt"},
                                           ShellCommand{"NoTerminal",
                                                        "setsid -w \"$0\" g.txt/g/100 < /dev/null > "
                                                        "screen.txt 2> errors.txt"}),
                         [](const ::testing::TestParamInfo<ShellCommand>& info) { return info.param.name; });

// On 24 rows the screen's row 25 is not shown, but a key awaited there is:
// the terminal scrolls until the cursor's row shows.
TEST_F(UnixTerminal, On24RowsAKeyAwaitedOnRow25IsShown) {
    Write({{"in.txt", NumberedLines(1, 250)}});
    Start({kLinechop, "in.txt/abcdef/1E400"}, false, 24);
    ASSERT_TRUE(pane->WaitForText("LESS than 6 characters")) << pane->Capture(false);
    pane->Literal("xy");
    pane->Keys("Enter");
    ASSERT_TRUE(pane->WaitForText("Hit any key to return to system", 5s)) << pane->Capture(false);
    const std::vector<std::string> rows = RowsOf(pane->Capture(false));
    ASSERT_EQ(rows.size(), 24u);
    // The screen's rows 2 to 25 (the report scrolled the screen once).
    EXPECT_EQ(rows[0], " \u2551                       \u2551");
    EXPECT_EQ(rows[1], " \u2551 (c) LINECHOP Project  \u2551");
    EXPECT_EQ(rows[23], "Hit any key to return to system");
    pane->Literal("x");
    ExpectEnd(6);
}

// Ctrl-C at the end-of-run question: the shell goes on at the start of a
// line, not after "system".
TEST_F(UnixTerminal, CtrlCAtTheLastQuestionLeavesTheCursorAtALineStart) {
    Write({{"in.txt", NumberedLines(1, 250)}});
    Start({kLinechop, "in.txt/abcdef/1E400"});
    ASSERT_TRUE(pane->WaitForText("LESS than 6 characters")) << pane->Capture(false);
    pane->Literal("xy");
    pane->Keys("Enter");
    ASSERT_TRUE(pane->WaitForText("Hit any key to return to system", 5s)) << pane->Capture(false);
    pane->Keys("C-c");
    ExpectEnd(128 + SIGINT);
    EXPECT_EQ(pane->Cursor().second, 1);
    const std::vector<std::string> rows = RowsOf(pane->Capture(false));
    ASSERT_GE(rows.size(), 24u);
    EXPECT_EQ(rows[23], "Hit any key to return to system");
}

// A signal that ends a process gives the terminal back first, the cursor
// shown at the start of a line, and ends the run as that signal does.
class UnixTerminalOtherSignal : public UnixTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(UnixTerminalOtherSignal, GivesTheTerminalBack) {
    const Files files = kFilesForTheMenu;
    StartInTheMenu();
    if (HasFatalFailure()) return;
    ASSERT_EQ(::kill(pane->Pid(), GetParam()), 0);
    ExpectEnd(128 + GetParam(), 3s);
    EXPECT_EQ(pane->Cursor().second, 1);
    EXPECT_EQ(pane->Tmux("display -p -t t '#{cursor_flag}'"), "1\n");
    EXPECT_EQ(FilesIn(run), files);
}

INSTANTIATE_TEST_SUITE_P(Signal, UnixTerminalOtherSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN + 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const char* name = sigabbrev_np(info.param);
                             return name != nullptr ? std::string(name)
                                                    : "RTMIN" + std::to_string(info.param - SIGRTMIN);
                         });

// Every refused key rings: three Up keys at the name prompt, sent at once,
// are three bells.
TEST_F(UnixTerminal, EveryRefusedKeyRings) {
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start({kLinechop, "notes.txt/toolong/100"}, true);
    ASSERT_TRUE(pane->WaitForText("LESS than 6 characters")) << pane->Capture(false);
    auto bells = [&] {
        const std::string out = Output();
        return std::count(out.begin(), out.end(), '\a');
    };
    const auto before = bells();
    pane->Keys("Up Up Up");
    EXPECT_TRUE(WaitUntil([&] { return bells() - before >= 3; }, 2s)) << bells() - before;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(bells() - before, 3);
    pane->Literal("ab");
    pane->Keys("Enter");
    ExpectEnd(0, 10s);
}

// `yes` at the name prompt: every character past the full line asks for the
// bell; the terminal hears at most four per second.  The keyboard still ends
// the run, though standard input is the pipe.
TEST_F(UnixTerminal, ABellStormIsBoundedAndCtrlCStillEndsIt) {
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start({"sh", "-c", "yes | exec \"$0\" notes.txt/toolong/1000", kLinechop}, true);
    ASSERT_TRUE(pane->WaitForText("LESS than 6 characters")) << pane->Capture(false);
    auto bells = [&] {
        const std::string out = Output();
        return std::count(out.begin(), out.end(), '\a');
    };
    std::this_thread::sleep_for(500ms);
    const auto first = bells();
    std::this_thread::sleep_for(2s);
    const auto rung = bells() - first;
    EXPECT_GE(rung, 1);
    EXPECT_LE(rung, 10);
    pane->Keys("C-c");
    ExpectEnd(128 + SIGINT);
    EXPECT_EQ(FilesIn(run), (Files{{"notes.txt", NumberedLines(1, 250)}}));
}

// The frames in the VT100 line-drawing set, everything else in ASCII.
TEST_F(UnixTerminal, ALocaleWithoutUtf8GetsNoUtf8) {
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start({"env", "LC_ALL=C", kLinechop, "notes.txt/nt/100"}, true);
    ExpectEnd(0, 30s);
    const std::string out = Output();
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0);
    EXPECT_NE(out.find("\x1b(0lq"), std::string::npos);
    EXPECT_NE(out.find("Thanks for trying us!"), std::string::npos);
    EXPECT_EQ(FilesIn(run).size(), 4u);
}

TEST_F(UnixTerminal, TermDumbIsRefused) {
    Write({{"notes.txt", NumberedLines(1, 250)}});
    Start({"env", "TERM=dumb", kLinechop, "notes.txt/nt/100"});
    ExpectEnd(255);
    const std::string screen = pane->Capture(false);
    EXPECT_NE(screen.find("Error during run-time initialization"), std::string::npos) << screen;
    EXPECT_NE(screen.find("linechop: TERM=dumb"), std::string::npos) << screen;
    EXPECT_EQ(FilesIn(run), (Files{{"notes.txt", NumberedLines(1, 250)}}));
}

}  // namespace
}  // namespace linechop::testing
