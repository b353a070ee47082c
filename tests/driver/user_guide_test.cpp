// What the help files and the manual page promise, in whole runs, where the
// other tests do not already show it: the limit of the deletion, answers
// piped in, a file of line-feed lines and the one-line conversion, and
// linechop itself asking a question with no terminal to answer it.
// Directories in the names and a typed base that ends in OUT are whole-run
// cases in tests/cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/scenario.h"
#include "support/split_runs.h"

namespace linechop::testing {
namespace {

const std::string kOld = "old piece\r\n";

// A whole run (a test's own Run() would hide the scenario's).
RunResult RunTail(const std::string& tail, const std::string& keys) { return Run(tail, keys); }

// Deleting the old pieces goes no further than number 500.
TEST(UserGuide, DeletionStopsAfterPiece500) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 3));
    for (int n = 1; n <= 502; ++n) dir.write(PieceName("P", n), kOld);
    RunResult r = RunTail("in.txt/p/30", "2Y");
    EXPECT_EQ(r.status, 0) << r.transcript();
    EXPECT_EQ(dir.read("P001.OUT"), NumberedLines(1, 3));
    for (int n = 2; n <= 500; ++n) ASSERT_FALSE(dir.exists(PieceName("P", n))) << n;
    EXPECT_EQ(dir.read("P501.OUT"), kOld);
    EXPECT_EQ(dir.read("P502.OUT"), kOld);
}

// linechop with no terminal at all (a session of its own, standard input
// empty): the question that needs a key ends the run with error 62 instead
// of waiting; nothing is written.
TEST(UserGuide, WithoutATerminalAQuestionEndsTheRun) {
    ScratchDir dir;
    dir.write("notes.txt", NumberedLines(1, 250));
    dir.write("NT001.OUT", kOld);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(200);
        ::execl(LINECHOP_EXECUTABLE, LINECHOP_EXECUTABLE, "notes.txt/nt/100", static_cast<char*>(nullptr));
        ::_exit(201);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "linechop waited for a key that cannot come";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 62);
    const std::string log = dir.read("log.txt");
    EXPECT_NE(log.find("already exists as an output file"), std::string::npos) << log;
    EXPECT_NE(log.find("Input past end of file in module LINECHOP at address "), std::string::npos) << log;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"NT001.OUT", "log.txt", "notes.txt"}));
    EXPECT_EQ(dir.read("NT001.OUT"), kOld);
}

// An answer piped to standard input ends with a carriage return, as Enter
// does; a line feed is ignored, so an answer that ends with one never ends.
TEST(UserGuide, PipedAnswersEndWithACarriageReturn) {
    ScratchDir dir;
    dir.write("in.txt", NumberedLines(1, 40));
    SimOptions carriageReturn;
    carriageReturn.standardInput = "nt\r";
    RunResult r = linechop::testing::Run("in.txt/toolong/30", "", carriageReturn);
    EXPECT_EQ(r.status, 0) << r.transcript();
    EXPECT_EQ(PieceContents(dir, "NT"), (std::vector<std::string>{NumberedLines(1, 30), NumberedLines(31, 10)}));

    ScratchDir other;
    other.write("in.txt", NumberedLines(1, 40));
    SimOptions lineFeed;
    lineFeed.standardInput = "nt\n";
    r = linechop::testing::Run("in.txt/toolong/30", "", lineFeed);
    EXPECT_EQ(r.status, 62) << r.transcript();
    EXPECT_EQ(PiecesIn(other.path()), std::vector<std::string>{});
}

// Lines that end with a line feed alone are one long line: one piece of one
// line, or "Illegal function call" past 32767 characters.  The help files'
// sed command makes them lines.
TEST(UserGuide, LineFeedLinesAreOneLineUntilConverted) {
    std::string lines;
    for (int n = 1; n <= 40; ++n) lines += "line " + std::to_string(n) + "\n";
    ScratchDir dir;
    dir.write("unix.txt", lines);
    RunResult r = linechop::testing::Run("unix.txt/u/30");
    EXPECT_EQ(r.status, 0) << r.transcript();
    EXPECT_EQ(PieceContents(dir, "U"), std::vector<std::string>{lines + "\r\n"});

    std::string longer;
    while (longer.size() <= 32767) longer += lines;
    dir.write("long.txt", longer);
    r = linechop::testing::Run("long.txt/l/30");
    EXPECT_EQ(r.status, 5) << r.transcript();

    ASSERT_EQ(std::system("sed 's/$/\\r/' unix.txt > dos.txt"), 0);
    r = linechop::testing::Run("dos.txt/d/30");
    EXPECT_EQ(r.status, 0) << r.transcript();
    std::string first, rest;
    for (int n = 1; n <= 40; ++n) (n <= 30 ? first : rest) += "line " + std::to_string(n) + "\r\n";
    EXPECT_EQ(PieceContents(dir, "D"), (std::vector<std::string>{first, rest}));
}

}  // namespace
}  // namespace linechop::testing
