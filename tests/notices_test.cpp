// The usage screen and the missing-input notice, in whole runs: where they
// write, their colours, the scroll of the usage screen, and the exit status.
#include <gtest/gtest.h>

#include "runtime/run_end.h"
#include "support/scenario.h"

namespace linechop::testing {
namespace {

// A whole run (a test's own Run() would hide the scenario's).
RunResult RunTail(const std::string& tail, SimOptions options = {}) { return Run(tail, "", options); }

TEST(Notices, UsageScreenScrollsOnceAndEndsWithStatusOne) {
    ScratchDir dir;
    RunResult result = RunTail("");
    EXPECT_EQ(result.status, kExitNotice);
    ExpectGoldenScreen(result, "usage");
    // Written from row 5 on; the last line end moved everything up one row.
    EXPECT_EQ(result.row(6), "  Error: No file Specified.");
    EXPECT_EQ(result.row(22), "  LINECHOP Project, Support Line 555-0142");
    EXPECT_EQ(result.row(25), "");
    EXPECT_EQ(result.machine->console.row, 24);
    EXPECT_EQ(result.machine->console.column, 1);
    EXPECT_TRUE(dir.list().empty());
}

TEST(Notices, MissingInputNamesTheFileAsTyped) {
    ScratchDir dir;
    RunResult result = RunTail("notes.txt/ab/500");
    EXPECT_EQ(result.status, kExitNotice);
    ExpectGoldenScreen(result, "missing_input");
    EXPECT_EQ(result.machine->console.row, 12);
    EXPECT_TRUE(dir.list().empty());
}

TEST(Notices, MissingInputWithAnEmptyName) {
    ScratchDir dir;
    RunResult result = RunTail("/ab/500");
    EXPECT_EQ(result.status, kExitNotice);
    ExpectGoldenScreen(result, "missing_input_empty_name");
    EXPECT_EQ(result.row(7), "   Error:  File:  does not exist.");
}

TEST(Notices, MissingInputIsReportedBeforeTheBaseAndTheCount) {
    ScratchDir dir;
    RunResult result = RunTail("gone.txt/TOOLONGBASE/5");
    EXPECT_EQ(result.status, kExitNotice);
    EXPECT_EQ(result.row(7), "   Error:  File: GONE.TXT does not exist.");
}

// A name too long for the rest of row 7 moves to the next row, and the rows
// after it follow the cursor down.
TEST(Notices, MissingInputRowsFollowALongName) {
    ScratchDir dir;
    const std::string name(64, 'N');
    RunResult result = RunTail(name);
    EXPECT_EQ(result.row(7), "   Error:  File:");
    EXPECT_EQ(result.row(8), name + " does not exist.");
    EXPECT_EQ(result.row(9), "           Please check the file name and try again...");
    EXPECT_EQ(result.machine->console.row, 13);
}

// With standard output redirected the notices are a stream of lines; every
// row, the credit line included, ends with its own line end.
TEST(Notices, RedirectedOutputEndsEveryRow) {
    ScratchDir dir;
    SimOptions options;
    options.standardOutputRedirected = true;
    RunResult result = RunTail("gone.txt", options);
    EXPECT_EQ(result.status, kExitNotice);
    const std::string& out = result.output();
    EXPECT_NE(out.find("\r\n\r\n   Error:  File: GONE.TXT does not exist.\r\n"
                       "           Please check the file name and try again...\r\n\r\n"
                       "  C 2026 LINECHOP Project, Support Line 555-0142\r\n\r\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace linechop::testing
