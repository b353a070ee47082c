// Whole runs that choose the name of the first piece: the default and given
// bases, the existence test, and the answers of the collision dialog fed
// back into the test until a free name is found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scenario.h"
#include "support/split_runs.h"

namespace linechop::testing {
namespace {

RunResult RunTail(const std::string& tail, const std::string& keys = "") { return Run(tail, keys); }

const std::string kOld = "old piece\r\n";

// Without an old first piece the name is taken at once, whatever the base.
TEST(OutputNames, FreeFirstPieceNeedsNoDialog) {
    struct Case {
        const char* tail;
        const char* base;
    };
    for (Case c : {Case{"in.txt", "SPLIT"}, Case{"in.txt/ab", "AB"}, Case{"in.txt//500", "SPLIT"},
                   Case{"in.txt/abcde", "ABCDE"}, Case{"in.txt/Ab1", "AB1"}}) {
        SCOPED_TRACE(c.tail);
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 3));
        RunResult r = RunTail(c.tail);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(PiecesIn(dir.path()), (std::vector<std::string>{PieceName(c.base, 1)}));
        EXPECT_EQ(dir.read(PieceName(c.base, 1)), NumberedLines(1, 3));
    }
}

// Only the name "first piece" as tested counts: TEST0 tests TEST0001.OUT
// but writes TEST001.OUT, which is replaced without a question.
TEST(OutputNames, OnlyTheTestedNameGoesToTheDialog) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 3));
    dir.write("TEST001.OUT", kOld);
    RunResult r = RunTail("in.txt/test0");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("TEST001.OUT"), NumberedLines(1, 3));
}

// The dialog's answers, and the first piece that the run then writes.
TEST(OutputNames, DialogAnswersChooseTheName) {
    struct Case {
        const char* what;
        const char* tail;
        std::vector<std::string> present;  // old files, kept unless deleted
        const char* keys;
        const char* base;  // of the pieces written
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"default name taken, new base", "in.txt", {"SPLIT001.OUT"}, "1new<Enter>", "NEW"},
        {"the new base taken too: asked again", "in.txt", {"SPLIT001.OUT", "NEW001.OUT"},
         "1new<Enter>1abc<Enter>", "ABC"},
        {"given base taken, new base", "in.txt/ab", {"AB001.OUT"}, "1cd<Enter>", "CD"},
        {"base too long, a shorter one", "in.txt/abcdef", {}, "xy<Enter>", "XY"},
        {"too long, then taken, then free", "in.txt/abcdef", {"XY001.OUT"}, "xy<Enter>1z<Enter>", "Z"},
        // A new name that ends in OUT is tested as it stands; its pieces still get the number.
        {"a typed base ending in OUT, given base taken", "in.txt/ab", {"AB001.OUT"}, "1xout<Enter>", "XOUT"},
        // Without a base the first answer always gets the suffix.
        {"a typed base ending in OUT, default taken", "in.txt", {"SPLIT001.OUT"}, "1xout<Enter>", "XOUT"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 301));
        for (const std::string& name : c.present) dir.write(name, kOld);
        RunResult r = RunTail(c.tail, c.keys);
        EXPECT_EQ(r.status, 0) << r.transcript();
        EXPECT_EQ(r.host->keysLeft(), 0u);
        EXPECT_EQ(dir.read(PieceName(c.base, 1)), NumberedLines(1, 300));
        EXPECT_EQ(dir.read(PieceName(c.base, 2)), NumberedLines(301, 1));
        for (const std::string& name : c.present) EXPECT_EQ(dir.read(name), kOld) << name;
    }
}

// "OUT" ending a typed name stops the suffix: the name tested is the typed
// one, so a file of that name brings the dialog back.
TEST(OutputNames, TypedNameEndingInOutIsTestedAsItStands) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 3));
    dir.write("AB001.OUT", kOld);
    dir.write("XOUT", kOld);
    RunResult r = RunTail("in.txt/ab", "1xout<Enter>1cd<Enter>");
    EXPECT_EQ(r.status, 0) << r.transcript();
    EXPECT_EQ(r.host->keysLeft(), 0u);
    EXPECT_FALSE(dir.exists("XOUT001.OUT"));
    EXPECT_EQ(dir.read("CD001.OUT"), NumberedLines(1, 3));
}

// Deleting the old pieces: the unchanged name is tested again and the run
// goes on under it; declined, the dialog comes back.
TEST(OutputNames, DeletionAnswers) {
    {
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 31));
        for (int n = 1; n <= 3; ++n) dir.write(PieceName("SPLIT", n), kOld);
        RunResult r = RunTail("in.txt//30", "2Y");
        EXPECT_EQ(r.status, 0) << r.transcript();
        EXPECT_EQ(r.host->keysLeft(), 0u);
        EXPECT_EQ(PiecesIn(dir.path()), (std::vector<std::string>{"SPLIT001.OUT", "SPLIT002.OUT"}));
        EXPECT_EQ(dir.read("SPLIT002.OUT"), NumberedLines(31, 1));
    }
    {
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 31));
        dir.write("SPLIT001.OUT", kOld);
        RunResult r = RunTail("in.txt//30", "2NQ");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.host->keysLeft(), 0u);
        EXPECT_EQ(PiecesIn(dir.path()), (std::vector<std::string>{"SPLIT001.OUT"}));
        EXPECT_EQ(dir.read("SPLIT001.OUT"), kOld);
        EXPECT_NE(RowBeginningWith(r, "  LINECHOP aborted at user option."), 0);
    }
}

// The old first piece of a base with "00" in it is found by its tested name.
TEST(OutputNames, DoubleZeroBaseTestsItsWholeName) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 3));
    dir.write("A00001.OUT", kOld);
    RunResult r = RunTail("in.txt/a00", "Q");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.host->keysLeft(), 0u);
    EXPECT_EQ(PiecesIn(dir.path()), (std::vector<std::string>{"A00001.OUT"}));
    EXPECT_EQ(dir.read("A00001.OUT"), kOld);
}

}  // namespace
}  // namespace linechop::testing
