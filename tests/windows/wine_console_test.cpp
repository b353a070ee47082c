// The Windows console host under Wine, in a real terminal: console_probe
// (built for Windows) runs in an 80 x 25 tmux pane under wine, in a Wine
// prefix the tests make in a scratch folder, while the tests type into it
// and read the pane back: the glyphs and colours of the cells, blink done
// in software, the cursor, the keys Wine delivers as the PC's codes,
// Ctrl-C both ways, keys typed ahead, a console too small, and the
// terminal's settings as they were.  LINECHOP_WINDOWS_BUILD names the
// Windows build folder (make windows-test sets it); skipped without it,
// without wine or without tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/terminal_capture.h"
#include "terminal/tmux_pane.h"
#include "tools/screen_dump.h"
#include "windows/probe_screen.h"
#include "windows/wine_pane.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path ProbeProgram() {
    const std::string build = Environment("LINECHOP_WINDOWS_BUILD");
    return build.empty() ? fs::path() : fs::path(build) / "tests" / "windows" / "console_probe.exe";
}

bool HaveWine() { return std::system("command -v wine >/dev/null 2>&1") == 0; }

class WineConsole : public ::testing::Test {
protected:
    // One prefix for the suite: making one takes seconds.
    static void SetUpTestSuite() {
        if (!HaveWine() || !HaveTmux() || !fs::exists(ProbeProgram())) return;
        char pattern[] = "/tmp/linechop-wine-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        scratch_ = pattern;
        prefix_ = scratch_ / "prefix";
        CommandOutput("WINEPREFIX=" + ShellQuote(prefix_.string()) +
                      " WINEARCH=win64 WINEDEBUG=-all sh -c 'wineboot -i && wineserver -w' >/dev/null 2>&1");
    }
    static void TearDownTestSuite() {
        if (scratch_.empty()) return;
        CommandOutput("WINEPREFIX=" + ShellQuote(prefix_.string()) + " wineserver -k >/dev/null 2>&1");
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
        scratch_.clear();
    }

    void SetUp() override {
        if (!HaveWine()) GTEST_SKIP() << "wine is not installed";
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        if (!fs::exists(ProbeProgram()))
            GTEST_SKIP() << "no console_probe.exe: set LINECHOP_WINDOWS_BUILD to the Windows build (make windows-test)";
        ASSERT_TRUE(fs::exists(prefix_ / "system.reg")) << "the Wine prefix was not made";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = scratch_ / name;
        fs::create_directories(dir_ / "work");
    }

    // The probe in a pane, with its options; `delay` holds it back that long
    // (so that the pane can be resized first); `redirect` is a shell
    // redirection of its standard handles.
    std::unique_ptr<TmuxPane> Start(const std::vector<std::string>& options, const std::string& delay = "0",
                                    const std::string& redirect = "") {
        std::string run = "sleep ";
        run += delay;
        run += "; exec env WINEPREFIX=";
        run += ShellQuote(prefix_.string());
        run += " WINEDEBUG=-all wine ";
        run += ShellQuote(ProbeProgram().string());
        run += " probe.log";
        for (const std::string& option : options) {
            run += ' ';
            run += ShellQuote(option);
        }
        if (!redirect.empty()) run += " " + redirect;
        return std::make_unique<TmuxPane>(dir_ / "harness", dir_ / "work", std::vector<std::string>{"sh", "-c", run});
    }
    // The log after its first line, which says the command line as typed.
    std::string Log() const {
        const std::string log = FileText(dir_ / "work" / "probe.log");
        if (log.rfind("typed ", 0) != 0) return log;
        const std::size_t end = log.find('\n');
        return end == std::string::npos ? "" : log.substr(end + 1);
    }
    std::string TypedLine() const {
        const std::string log = FileText(dir_ / "work" / "probe.log");
        return log.rfind("typed ", 0) == 0 ? log.substr(0, log.find('\n')) : "";
    }
    std::string WorkFile(const std::string& name) const { return FileText(dir_ / "work" / name); }
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit = 30s) const {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }

    static inline fs::path scratch_, prefix_;
    fs::path dir_;
};

TEST_F(WineConsole, ShowsEveryGlyphAndColourOfTheGrid) {
    auto pane = Start({});
    ASSERT_TRUE(WaitForLog("ready\n")) << Log();
    ASSERT_TRUE(pane->WaitForText("Key?"));
    Screen expected;
    DrawProbeScreen(expected);
    std::string want = DumpScreen(expected, true);
    std::string got = PaneDump(*pane);
    // Not compared: the blinking word (the next test's), and grey on a
    // colour, which Wine's console draws on the terminal's background.
    for (auto* dump : {&want, &got}) {
        for (int column = 1; column <= 5; ++column) Mask(*dump, kProbeBlinkRow, column);
        for (int background = 1; background < 8; ++background) {
            Mask(*dump, kProbeColourRow + background, 31);
            Mask(*dump, kProbeColourRow + background, 32);
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(pane->Cursor(), std::make_pair(kProbePromptRow, 6));
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(pane->Status(), 0);
    EXPECT_EQ(pane->SettingsAfter(), pane->SettingsBefore());
}

TEST_F(WineConsole, BlinksInSoftware) {
    auto pane = Start({});
    ASSERT_TRUE(WaitForLog("ready\n")) << Log();
    bool shown = false, hidden = false;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end && !(shown && hidden)) {
        const std::string dump = PaneDump(*pane);
        std::istringstream rows(dump);
        std::string row;
        for (int k = 0; k < kProbeBlinkRow; ++k) std::getline(rows, row);
        if (row.rfind("BLINK STILL", 0) == 0) shown = true;
        if (row.rfind("      STILL", 0) == 0) hidden = true;
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hidden);
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
}

TEST_F(WineConsole, DeliversThePcKeys) {
    auto pane = Start({});
    ASSERT_TRUE(WaitForLog("ready\n")) << Log();
    struct Typed {
        std::string keys;  // send-keys arguments; "-H ..." for raw bytes
        std::string logged;
    };
    // clang-format off
    const std::vector<Typed> typed = {
        {"a", "61 1E"}, {"Z", "5A 2C"}, {"Enter", "0D 1C"}, {"BSpace", "08 0E"}, {"Tab", "09 0F"},
        {"BTab", "00 0F"}, {"Up", "00 48"}, {"Down", "00 50"}, {"Left", "00 4B"}, {"Right", "00 4D"},
        {"PPage", "00 49"}, {"NPage", "00 51"}, {"IC", "00 52"}, {"DC", "00 53"},
        {"C-Left", "00 73"}, {"C-Right", "00 74"}, {"C-Home", "00 77"}, {"C-End", "00 75"},
        {"C-PPage", "00 84"}, {"C-NPage", "00 76"},
        // A terminal's other Home and End, which Wine knows; tmux's own it does not.
        {"-H 1b 5b 48", "00 47"}, {"-H 1b 5b 46", "00 4F"}, {"Home", "00 FF"}, {"End", "00 FF"},
        {"F1", "00 3B"}, {"F2", "00 3C"}, {"F5", "00 3F"}, {"F10", "00 44"}, {"F11", "00 85"}, {"F12", "00 86"},
        {"S-F1", "00 54"}, {"C-F1", "00 5E"}, {"M-F1", "00 68"},
        {"M-a", "00 1E"}, {"M-z", "00 2C"}, {"M-1", "00 78"}, {"M-0", "00 81"},
        {"C-a", "01 1E"}, {"C-b", "02 30"}, {"C-e", "05 12"}, {"C-t", "14 14"}, {"C-]", "1D 1B"},
        {"C-Space", "00 03"}, {"-l \xc3\xa9", "82 00"},
    };
    // clang-format on
    std::string want = "ready\n";
    for (const Typed& t : typed) {
        pane->Keys(t.keys);
        want += t.logged + "\n";
        // One key at a time, so that each arrives as a sequence of its own.
        ASSERT_TRUE(WaitForLog(want, 10s)) << "after " << t.keys << ":\n" << Log();
    }
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(pane->Status(), 0);
}

TEST_F(WineConsole, CtrlCEndsTheRunAsSigintDoes) {
    auto pane = Start({});
    ASSERT_TRUE(WaitForLog("ready\n")) << Log();
    pane->Keys("C-c");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(Log(), "ready\nsignal 2\nend\n");
    EXPECT_EQ(pane->Status(), 130);
    EXPECT_EQ(pane->SettingsAfter(), pane->SettingsBefore());
}

TEST_F(WineConsole, CtrlCIsTheLineEditorsKeyWhileItReads) {
    auto pane = Start({"--line"});
    ASSERT_TRUE(WaitForLog("ready\n")) << Log();
    pane->Keys("C-c");
    ASSERT_TRUE(WaitForLog("03 2E\n")) << Log();
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(Log(), "ready\n03 2E\n71 10\nend\n");
    EXPECT_EQ(pane->Status(), 0);
}

TEST_F(WineConsole, KeepsTheKeysTypedWhileItWaits) {
    // About three seconds of ticks before the first read.
    auto pane = Start({"--wait", "55"});
    ASSERT_TRUE(pane->WaitForText("Key?"));
    ASSERT_EQ(Log(), "");
    pane->Literal("abc");
    pane->Keys("Up");
    ASSERT_TRUE(WaitForLog("ready\n61 1E\n62 30\n63 2E\n00 48\n")) << Log();
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(pane->Status(), 0);
}

// The arguments as the user typed them, from the console's wide command
// line: characters past the ANSI code page, blanks inside an argument.
TEST_F(WineConsole, KeepsTheArgumentsAsTyped) {
    auto pane = Start({"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt/nt", "caf\xC3\xA9 au lait"});
    ASSERT_TRUE(WaitForLog("ready\n")) << Log();
    EXPECT_EQ(TypedLine(), "typed probe.log \xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt/nt caf\xC3\xA9 au lait");
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(pane->Status(), 0);
}

// With the screen going to a file, the console names the question that
// waits on standard error, once per question, and a line for a log goes
// there too; the console is left at the start of a line.
TEST_F(WineConsole, AHintWhileAKeyIsAwaitedWithTheScreenElsewhere) {
    auto pane = Start(
        {"--question", "Enter < 1 > to select a new output file name,", "--error", "linechop: Disk full (error 61)"},
        "0", "> screen.txt");
    ASSERT_TRUE(pane->WaitForText("linechop: waiting for a key: Enter < 1 > to select a new output file name,"))
        << pane->Capture(false);
    EXPECT_NE(pane->Capture(false).find("linechop: Disk full (error 61)"), std::string::npos);
    // Nothing of the grid is drawn on the console.
    EXPECT_EQ(pane->Capture(false).find("console probe"), std::string::npos) << pane->Capture(false);
    pane->Keys("a");
    ASSERT_TRUE(WaitForLog("61 1E\n")) << Log();
    pane->Keys("q");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(pane->Status(), 0);
    const std::string console = pane->Capture(false);
    std::size_t hints = 0;
    for (std::size_t at = console.find("waiting for a key"); at != std::string::npos;
         at = console.find("waiting for a key", at + 1))
        ++hints;
    EXPECT_EQ(hints, 2u) << console;  // one per key read: the question is written again each time
    EXPECT_NE(WorkFile("screen.txt").find("Enter < 1 > to select a new output file name,\r\n"), std::string::npos);
    EXPECT_EQ(pane->SettingsAfter(), pane->SettingsBefore());
}

TEST_F(WineConsole, RefusesAConsoleTooSmall) {
    auto pane = Start({}, "1");
    pane->Tmux("resize-window -t t -x 70 -y 20");
    ASSERT_TRUE(pane->WaitForEnd());
    EXPECT_EQ(pane->Status(), 255);
    EXPECT_EQ(Log(), "failed console too small: 70 x 20, needs at least 80 x 24\n");
    // The settings but the size on their first line.
    auto modes = [](const std::string& settings) { return settings.substr(settings.find('\n')); };
    EXPECT_EQ(modes(pane->SettingsAfter()), modes(pane->SettingsBefore()));
}

}  // namespace
}  // namespace linechop::testing
