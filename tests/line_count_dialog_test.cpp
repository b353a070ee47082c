// The line-count prompt and the file-limit notice in whole runs: which
// entries are accepted (and how they round), which are asked again and which
// abort; the prompt's colours; the 999-piece limit.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/run_end.h"
#include "support/scenario.h"
#include "support/split_runs.h"
#include "support/wait_screens.h"

namespace linechop::testing {
namespace {

// A whole run (a test's own Run() would hide the scenario's).
RunResult RunTail(const std::string& tail, const std::string& keys, bool recordWaits = false) {
    SimOptions options;
    options.recordWaits = recordWaits;
    return Run(tail, keys, options);
}

int LinesIn(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// 10000 input lines tell every accepted count apart by the first piece.
TEST(LineCountPrompt, AcceptedEntries) {
    struct Case {
        const char* keys;
        int lineCount;
    };
    const Case cases[] = {
        {"30<Enter>", 30},
        {"9999<Enter>", 9999},
        {"45.5<Enter>", 46},
        {"30.5<Enter>", 30},
        {"300 lines<Enter>", 300},
        {"<Enter><Enter>40<Enter>", 40},
        {"29<Enter>31<Enter>", 31},
        {"10000<Enter>31<Enter>", 31},
        {"-5<Enter>31<Enter>", 31},
        {"29.6<Enter>31<Enter>", 31},
        {"9999.4<Enter>31<Enter>", 31},
    };
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 10000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        for (const std::string& piece : PiecesIn(dir.path())) std::filesystem::remove(dir.path() / piece);
        RunResult result = RunTail("in.txt/ab/5", c.keys);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(dir.read("AB001.OUT"), NumberedLines(1, c.lineCount));
        EXPECT_EQ(PiecesIn(dir.path()).size(), static_cast<std::size_t>((10000 + c.lineCount - 1) / c.lineCount));
    }
}

TEST(LineCountPrompt, ZeroValuesAbort) {
    for (const char* keys : {"0<Enter>", "abc<Enter>", "   <Enter>", "29<Enter>0<Enter>"}) {
        SCOPED_TRACE(keys);
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 50));
        RunResult result = RunTail("in.txt/ab/10000", keys);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.row(3), "  LINECHOP aborted by user.");
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"IN.TXT"}));
    }
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 50));
    ExpectGoldenScreen(RunTail("in.txt/ab/x", "0<Enter>"), "line_count_abort");
}

// "> " is written in the colours in force: red at first and after a refused
// entry, white after an empty one.
TEST(LineCountPrompt, PromptColours) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 50));
    RunResult result = RunTail("in.txt/ab/5", "<Enter>29<Enter>", true);
    std::vector<const SimWait*> asked = WaitsOf(result, PresentReason::KeyWait);
    ASSERT_GE(asked.size(), 3u);
    auto promptAttribute = [](const SimWait* wait) { return wait->screen.attribute(16, 3); };
    EXPECT_EQ(promptAttribute(asked.front()), 0x04);
    EXPECT_EQ(promptAttribute(asked[1]), 0x0F);
    EXPECT_EQ(promptAttribute(asked.back()), 0x04);
    EXPECT_EQ(asked.back()->cursor.row, 16);
    EXPECT_EQ(asked.back()->cursor.column, 5);
}

// A refused entry longer than ten characters keeps its end on screen.
TEST(LineCountPrompt, RefusedEntryIsBlankedTenColumnsWide) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 50));
    RunResult result = RunTail("in.txt/ab/10000", "12345678901234<Enter>", true);
    ExpectGoldenWait(result, PresentReason::KeyWait, "line_count_prompt_refused");
    std::vector<const SimWait*> asked = WaitsOf(result, PresentReason::KeyWait);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(WaitRow(*asked.back(), 16), "  > " + std::string(10, ' ') + "1234");
}

TEST(FileLimit, ThousandthPieceEndsTheRunWithStatusOne) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 999 * 30 + 1));
    RunResult result = RunTail("in.txt/ab/30", "");
    EXPECT_EQ(result.status, kExitNotice);
    ExpectGoldenScreen(result, "file_limit");
    EXPECT_EQ(result.machine->console.row, 19);
    EXPECT_EQ(PiecesIn(dir.path()).size(), 999u);
    EXPECT_EQ(LinesIn(dir.read("AB999.OUT")), 30);
    EXPECT_FALSE(dir.exists("AB1000.OUT"));
}

}  // namespace
}  // namespace linechop::testing
