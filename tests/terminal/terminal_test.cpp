// Real terminals: linechop and line_probe (the terminal host with the line
// editor) run in a tmux pane of a private tmux server, driven by send-keys
// and read back with capture-pane.  Each test checks that the terminal's
// settings after the program are the ones before it.  Skipped without tmux.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scenario.h"
#include "support/test_clock.h"
#include "terminal/tmux_pane.h"

namespace linechop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shell helpers of the tmux harness, under this file's short names.
const auto& Quote = testing::ShellQuote;
const auto& Output = testing::CommandOutput;
const auto& HaveTmux = testing::HaveTmux;
const auto& ReadFile = testing::FileText;

// One program in a pane of its own tmux server.  The pane runs a script that
// notes the terminal's settings, runs the program (whose process id it
// notes), then notes its exit status and the settings again.
class Pane {
public:
    // Returns once tmux has made the session, which may be before the program has drawn or even
    // started, so tests wait for text before they type or send signals. The redirect goes into the
    // script unquoted and applies to the program alone.
    Pane(const fs::path& dir, const std::vector<std::string>& program, int columns = 80, int rows = 25,
         const std::string& redirect = "")
        : dir_(dir) {
        static std::atomic<int> counter{0};
        // The process id keeps test programs running side by side apart, the counter the panes
        // within one: "-4321-0", then "-4321-1".
        socket_ = "linechop-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        std::string run;
        for (const std::string& word : program) {
            run += ' ';
            run += Quote(word);
        }
        std::ofstream script(dir_ / "pane.sh");
        // The inner sh notes its own process id and then becomes the program through exec, so a
        // signal sent to that id reaches the program itself. $? is saved at once because the next
        // stty would replace it. status.txt comes last: once it exists, after.txt is complete. The
        // sleep keeps the pane alive for captures.
        script << "#!/bin/sh\n"
               << "cd " << Quote(dir_.string()) << "\n"
               << "stty -g > before.txt\n"
               << "sh -c 'echo $$ > pid.txt; exec \"$@\"' sh" << run << redirect << "\n"
               << "status=$?\n"
               << "stty -g > after.txt\n"
               << "echo $status > status.txt\n"
               << "exec sleep 120\n";
        script.close();
        fs::permissions(dir_ / "pane.sh", fs::perms::owner_all);
        // The escaped semicolon passes through the shell and separates two tmux commands, so
        // remain-on-exit is set in the same call that makes the session.
        Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s t " +
             Quote((dir_ / "pane.sh").string()) + " \\; set-option -t t remain-on-exit on");
        // Asked for now because the destructor needs the path after the server is gone. The
        // newline that ends tmux's answer is not part of it.
        socketPath_ = Format("#{socket_path}");
        if (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
    }
    // The server goes, and its socket with it (the server leaves it behind).
    ~Pane() {
        Tmux("kill-server");
        std::error_code ignored;
        if (!socketPath_.empty()) fs::remove(socketPath_, ignored);
    }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    std::string Tmux(const std::string& arguments) const {
        // Unsetting TMUX and naming a socket keep the call away from a tmux session the tests may
        // run in, and /dev/null keeps the user's configuration out. The arguments pass through a
        // shell, so callers quote what must stay one word. Error messages come back as part of the
        // result.
        return Output("env -u TMUX tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1");
    }
    // The pane's text, one line per row (with the colours as escape sequences).
    std::string Screen(bool colours = false) const {
        // Without -N, tmux drops trailing blanks: the prompt "Name? " reads back as "Name?".
        return Tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t t");
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        std::istringstream in(Screen());
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        return rows;
    }
    // Left unquoted so that each word is a key of its own: "Home Right" is two keys. Literal's -l
    // turns off the lookup of key names, so there "Enter" would be five letters.
    void Keys(const std::string& keys) const { Tmux("send-keys -t t " + keys); }
    void Literal(const std::string& text) const { Tmux("send-keys -t t -l " + Quote(text)); }
    std::string Format(const std::string& format) const { return Tmux("display -p -t t " + Quote(format)); }

    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 30s) const {
        return Until([&] { return Screen().find(text) != std::string::npos; }, limit);
    }
    // Rows count from 0 here, so row 5 of the program's screen is row 4. The whole row must match,
    // not just a part of it.
    bool WaitForRow(std::size_t row, const std::string& text, std::chrono::milliseconds limit = 30s) const {
        return Until(
            [&] {
                std::vector<std::string> rows = Rows();
                return row < rows.size() && rows[row] == text;
            },
            limit);
    }
    bool WaitForEnd(std::chrono::milliseconds limit = 40s) const {
        return Until([&] { return fs::exists(dir_ / "status.txt"); }, limit);
    }
    // Call it after WaitForEnd has succeeded; std::stoi throws when there is no number to read.
    int Status() const { return std::stoi(ReadFile(dir_ / "status.txt")); }
    // The id is noted before the program starts, so it can be read once any of the program's text
    // is on the screen.
    pid_t Pid() const { return static_cast<pid_t>(std::stol(ReadFile(dir_ / "pid.txt"))); }
    bool SettingsRestored() const {
        const std::string before = ReadFile(dir_ / "before.txt");
        // Two empty notes would be equal too, so an empty first one counts as a failure.
        return !before.empty() && before == ReadFile(dir_ / "after.txt");
    }

private:
    template <typename F>
    static bool Until(F done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        // A last look after the deadline catches a condition that came true during the final 50 ms
        // sleep.
        return done();
    }

    // Holds pane.sh and the four .txt notes next to the test's own files, so a test must not use
    // those names.
    fs::path dir_;
    std::string socket_;
    std::string socketPath_;
};

// GoogleTest makes a new fixture, and so a new directory, for each test. A Pane is local to the
// test body, so its server is killed before the directory is removed.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    }
    testing::ScratchDir dir;
    const std::string linechop = LINECHOP_EXECUTABLE;
    const std::string probe = LINECHOP_LINE_PROBE;
};

TEST_F(TerminalTest, LinechopDrawsItsScreensAndGivesTheTerminalBack) {
    // The file is NOTES.TXT and the command says notes.txt, so the test also needs the name to be
    // found whatever its case.
    dir.write("NOTES.TXT", ReadFile(fs::path(LINECHOP_SOURCE_DIR) / "samples" / "NOTES.TXT"));
    Pane pane(dir.path(), {linechop, "notes.txt/nt/100"});
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_TRUE(pane.SettingsRestored());
    // The last screen stays, drawn with its glyphs; the cursor is shown again.
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("Thanks for trying us!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u2554"), std::string::npos) << screen;
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n");
    EXPECT_TRUE(dir.exists("NT003.OUT"));
}

TEST_F(TerminalTest, LinechopEndsOnSigtermWithTheTerminalGivenBack) {
    dir.write("NOTES.TXT", ReadFile(fs::path(LINECHOP_SOURCE_DIR) / "samples" / "NOTES.TXT"));
    // The signal must arrive while the splash stands, hence the real clock; the absence of
    // NT001.OUT below shows that the split had not begun.
    Pane pane(dir.path(), testing::OnTheRealClock({linechop, "notes.txt/nt/100"}));
    // The splash is on the screen and the terminal is in raw mode.
    ASSERT_TRUE(pane.WaitFor("\u2554")) << pane.Screen();
    const std::string tty = pane.Format("#{pane_tty}");
    std::istringstream settings(Output("stty -a -F " + tty.substr(0, tty.size() - 1)));
    std::vector<std::string> words;
    for (std::string word; settings >> word;) words.push_back(word);
    // Whole words are compared, since a search in the text would find "-echo" within "-echonl" as
    // well.
    for (const char* flag : {"-icanon", "-echo", "-isig", "-ixon", "-icrnl"})
        EXPECT_NE(std::find(words.begin(), words.end(), flag), words.end()) << flag;
    ASSERT_EQ(::kill(pane.Pid(), SIGTERM), 0);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 128 + SIGTERM);
    EXPECT_TRUE(pane.SettingsRestored());
    EXPECT_FALSE(dir.exists("NT001.OUT"));
}

// The splash stays for its ten counted seconds (180 ticks, about 9.9 s)
// whatever keys are pressed, and the keys stay for later: the "q" typed
// during it answers the collision menu that follows.
TEST_F(TerminalTest, TheSplashLastsItsTenSecondsAndKeepsTheKeysTypedDuringIt) {
    dir.write("IN.TXT", "one\r\ntwo\r\n");
    // An old piece under the name the run will use brings up the collision menu.
    dir.write("SPLIT001.OUT", "old\r\n");
    Pane pane(dir.path(), testing::OnTheRealClock({linechop, "in.txt"}));
    ASSERT_TRUE(pane.WaitFor("Evaluator")) << pane.Screen();
    const auto shown = std::chrono::steady_clock::now();
    // These stand ahead of the "q" among the waiting keys; they must neither shorten the splash
    // nor settle the menu.
    pane.Keys("3 x Enter");
    pane.Literal("q");
    ASSERT_TRUE(pane.WaitFor("aborted at user option.")) << pane.Screen();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    // About 9.9 s are due. The splash may be noticed late, which shortens the measured time, and
    // so may the end, which lengthens it; the bounds leave 0.7 s and 1.6 s for that.
    EXPECT_GT(seconds, 9.2);
    EXPECT_LT(seconds, 11.5);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_EQ(ReadFile(dir.path() / "SPLIT001.OUT"), "old\r\n");
    EXPECT_TRUE(pane.SettingsRestored());
}

TEST_F(TerminalTest, LinechopRefusesATerminalSmallerThan80By24) {
    Pane pane(dir.path(), {linechop, "notes.txt"}, 70, 20);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 255);
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("Error during run-time initialization"), std::string::npos) << screen;
    EXPECT_NE(screen.find("70 x 20, needs at least 80 x 24"), std::string::npos) << screen;
    EXPECT_TRUE(pane.SettingsRestored());
}

TEST_F(TerminalTest, LinechopWithOutputRedirectedWritesAStreamAndDrawsNothing) {
    dir.write("NOTES.TXT", ReadFile(fs::path(LINECHOP_SOURCE_DIR) / "samples" / "NOTES.TXT"));
    // Only the program's output goes to log.txt, which lands in the scratch directory because the
    // script changes to it first.
    Pane pane(dir.path(), {linechop, "notes.txt/nt/100"}, 80, 25, " > log.txt");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_TRUE(pane.SettingsRestored());
    const std::string log = ReadFile(dir.path() / "log.txt");
    EXPECT_NE(log.find("Thanks for trying us!\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "no terminal sequences in the stream";
    EXPECT_EQ(pane.Screen().find("Thanks"), std::string::npos);
}

TEST_F(TerminalTest, TypedLineWithEditingKeys) {
    Pane pane(dir.path(), {probe, "line", "line.txt"});
    ASSERT_TRUE(pane.WaitFor("Name?")) << pane.Screen();
    pane.Literal("zz");
    ASSERT_TRUE(pane.WaitForRow(4, "Name? zz")) << pane.Screen();
    pane.Keys("Escape");  // alone: Esc after its timeout erases the line
    // The erased line must be seen before more is typed: a letter close behind an Esc would be
    // read as Alt with that letter.
    ASSERT_TRUE(pane.WaitForRow(4, "Name?")) << pane.Screen();
    pane.Literal("abc def");
    // Home and Right reach the b, DC deletes it, and X and Y go in after IC: "aXYc def". End and
    // BSpace take off the f, C-Left goes back to the d, and Z replaces it, insert mode being over
    // by then: "aXYc Ze".
    pane.Keys("Home Right DC IC X Y End BSpace C-Left Z");
    pane.Keys("M-x F1 End");  // refused, ignored
    pane.Literal("\u00e9");
    ASSERT_TRUE(pane.WaitFor("Name? aXYc Ze\u00e9")) << pane.Screen();
    // The colour sample in yellow on blue.
    const std::string colours = pane.Screen(true);
    const std::size_t sample = colours.find("colour sample");
    ASSERT_NE(sample, std::string::npos);
    // The colour sequences stand just before the text, so 24 characters back are enough to look
    // through. 93 is the bright yellow foreground and 44 the blue background, for the probe's
    // colours 14 and 1.
    const std::string before = colours.substr(sample >= 24 ? sample - 24 : 0, sample >= 24 ? 24 : sample);
    EXPECT_NE(before.find("93"), std::string::npos) << before;
    EXPECT_NE(before.find("44"), std::string::npos) << before;
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 0);
    // The file holds the code page 437 byte for the accented letter, 0x82, while the screen shows
    // it in UTF-8.
    EXPECT_EQ(ReadFile(dir.path() / "line.txt"), "aXYc Ze\x82");
    EXPECT_NE(pane.Screen().find("typed [aXYc Ze\u00e9]"), std::string::npos) << pane.Screen();
    EXPECT_TRUE(pane.SettingsRestored());
}

TEST_F(TerminalTest, CtrlCIsTheBreakReport) {
    Pane pane(dir.path(), {probe, "line", "line.txt"});
    ASSERT_TRUE(pane.WaitFor("Name?")) << pane.Screen();
    pane.Literal("ab");
    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitFor("Hit any key to return to system")) << pane.Screen();
    std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[4], "Name? ab*Break*");
    pane.Keys("x");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 0);
    // line_probe writes the file only after the editor has returned a line, so no file means that
    // the break ended the run from within the editor.
    EXPECT_FALSE(fs::exists(dir.path() / "line.txt"));
    EXPECT_TRUE(pane.SettingsRestored());
}

TEST_F(TerminalTest, SigtermWhileWaitingForAKey) {
    Pane pane(dir.path(), {probe, "line", "line.txt"});
    ASSERT_TRUE(pane.WaitFor("Name?")) << pane.Screen();
    pane.Literal("ab");
    // Seeing the letters first makes sure that the probe is inside its read when the signal comes.
    ASSERT_TRUE(pane.WaitFor("Name? ab")) << pane.Screen();
    ASSERT_EQ(::kill(pane.Pid(), SIGTERM), 0);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 128 + SIGTERM);
    EXPECT_TRUE(pane.SettingsRestored());
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n");
}

TEST_F(TerminalTest, ACrashGivesTheTerminalBack) {
    Pane pane(dir.path(), {probe, "abort"});
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    // std::abort runs no destructors and the probe never reaches Finish, so the terminal has to be
    // restored on the crash's own way out.
    EXPECT_EQ(pane.Status(), 128 + SIGABRT);
    EXPECT_TRUE(pane.SettingsRestored());
    EXPECT_NE(pane.Screen().find("Name?"), std::string::npos);
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n");
}

TEST_F(TerminalTest, AResizeRedrawsTheWholeScreen) {
    Pane pane(dir.path(), {probe, "line", "line.txt"});
    ASSERT_TRUE(pane.WaitFor("Name?")) << pane.Screen();
    // The prompt's 6 columns and 70 letters fill 76 of 80. At 40 columns 34 letters are left in
    // view; of the 15 letters typed later, 4 end row 5 and 11 go on to row 6.
    pane.Literal(std::string(70, 'x'));
    ASSERT_TRUE(pane.WaitFor("Name? " + std::string(70, 'x'))) << pane.Screen();
    pane.Tmux("resize-window -t t -x 40 -y 10");
    // Drawn clipped while small; what is typed then shows once it is large again.
    ASSERT_TRUE(pane.WaitFor("Name? " + std::string(34, 'x'))) << pane.Screen();
    pane.Literal(std::string(15, 'y'));
    // Gives the probe time to take the letters while the pane is still small.
    std::this_thread::sleep_for(200ms);
    pane.Tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(pane.WaitFor(std::string(4, 'y') + "\n" + std::string(11, 'y'))) << pane.Screen();
    std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[1], "colour sample");
    EXPECT_EQ(rows[4], "Name? " + std::string(70, 'x') + "yyyy");
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    // All 85 letters come back as one line: the wrap exists on the screen only.
    EXPECT_EQ(ReadFile(dir.path() / "line.txt"), std::string(70, 'x') + std::string(15, 'y'));
}

TEST_F(TerminalTest, On24RowsRow25IsNotShown) {
    Pane pane(dir.path(), {probe, "line", "line.txt"}, 80, 24);
    ASSERT_TRUE(pane.WaitFor("Name?")) << pane.Screen();
    pane.Keys("C-t");  // the function-key line on row 25
    pane.Literal("a");
    ASSERT_TRUE(pane.WaitFor("Name? a")) << pane.Screen();
    std::vector<std::string> rows = pane.Rows();
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[1], "colour sample");
    EXPECT_EQ(rows[4], "Name? a");
    // The pane's last row is row 24 of the program's screen; it must stay blank, not take the
    // function-key line in place of row 25.
    EXPECT_EQ(rows[23], "");
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen();
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_TRUE(pane.SettingsRestored());
}

}  // namespace
}  // namespace linechop
