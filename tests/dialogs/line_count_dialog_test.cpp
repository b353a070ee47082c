// The line-count prompt and the file-limit notice in whole runs, where the
// pieces are counted: which entries are accepted (and how they round) and the
// 999-piece limit.  The entries that abort, the prompt's colours and the refused
// entry are whole-run cases in tests/cases (line_count_*, file_limit).
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/run_end.h"
#include "support/scenario.h"
#include "support/split_runs.h"

namespace linechop::testing {
namespace {

// A whole run (a test's own Run() would hide the scenario's).
RunResult RunTail(const std::string& tail, const std::string& keys) { return Run(tail, keys); }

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

// The pieces of a run that reaches the limit; its screen is the case
// file_limit.
TEST(FileLimit, ThousandthPieceEndsTheRunWithStatusOne) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 999 * 30 + 1));
    RunResult result = RunTail("in.txt/ab/30", "");
    EXPECT_EQ(result.status, kExitNotice);
    EXPECT_EQ(PiecesIn(dir.path()).size(), 999u);
    EXPECT_EQ(LinesIn(dir.read("AB999.OUT")), 30);
    EXPECT_FALSE(dir.exists("AB1000.OUT"));
}

}  // namespace
}  // namespace linechop::testing
