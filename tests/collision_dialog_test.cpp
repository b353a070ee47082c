// The output collision dialog in whole runs: the menu and its keys, the new
// name and its length test, the deletion of the old pieces (only the unbroken
// run of the base's own pieces), and the abort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/scenario.h"
#include "support/split_runs.h"
#include "support/wait_screens.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "old piece\r\n";
const std::string kInput = "one\r\ntwo\r\n";

// A whole run (a test's own Run() would hide the scenario's).
RunResult RunTail(const std::string& tail, const std::string& keys, bool recordWaits = false) {
    SimOptions options;
    options.recordWaits = recordWaits;
    return Run(tail, keys, options);
}

void Plant(const ScratchDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) dir.write(name, kOld);
}

// The pieces 1 to last of a base.
std::vector<std::string> Pieces(const std::string& base, int last) {
    std::vector<std::string> names;
    for (int n = 1; n <= last; ++n) names.push_back(PieceName(base, n));
    return names;
}

// The waits that showed the deletion line.
std::vector<const SimWait*> DeletionWaits(const RunResult& result) {
    std::vector<const SimWait*> waits;
    for (const SimWait* wait : WaitsOf(result, PresentReason::ClockWait))
        if (WaitRow(*wait, 20).rfind("  Deleting: ", 0) == 0) waits.push_back(wait);
    return waits;
}

bool Aborted(const RunResult& result) {
    return result.status == 0 && result.row(2) == "  LINECHOP aborted at user option.";
}

TEST(CollisionDialog, MenuIgnoresOtherKeysAndQAborts) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, {"SPLIT001.OUT"});
    const std::string keys = "3z<Right><Esc><Enter>q";
    RunResult asked = RunTail("in.txt", keys, true);
    ExpectGoldenWait(asked, PresentReason::KeyWait, "collision_menu");
    EXPECT_EQ(WaitsOf(asked, PresentReason::KeyWait).size(), 1u);

    RunResult result = RunTail("in.txt", keys);
    ExpectGoldenScreen(result, "collision_abort");
    EXPECT_TRUE(Aborted(result));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IN.TXT", "SPLIT001.OUT"}));
    EXPECT_EQ(dir.read("SPLIT001.OUT"), kOld);
}

// Each row: the command tail, the keys, and the first piece the run then
// writes ("" when the answer aborts).  SPLIT001.OUT is always present.
TEST(CollisionDialog, NewNameAnswers) {
    struct Case {
        const char* tail;
        const char* keys;
        const char* firstPiece;
    };
    const Case cases[] = {
        {"in.txt", "1abc<Enter>", "ABC001.OUT"},
        {"in.txt", "1<Enter><Enter>abc<Enter>", "ABC001.OUT"},
        {"in.txt", "1abcdef<Enter>abcde<Enter>", "ABCDE001.OUT"},
        {"in.txt", "1 q<Enter>", " Q001.OUT"},
        {"in.txt", "1Q<Enter>", ""},
        {"in.txt", "1abcdef<Enter>q<Enter>", ""},
        {"in.txt/LONGNAME", "abcde<Enter>", "ABCDE001.OUT"},
        {"in.txt/LONGNAME", "abcdef<Enter>xy<Enter>", "XY001.OUT"},
        {"in.txt/LONGNAME", "q<Enter>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail) + " " + c.keys);
        ScratchDir dir;
        dir.write("IN.TXT", kInput);
        Plant(dir, {"SPLIT001.OUT"});
        RunResult result = RunTail(c.tail, c.keys);
        EXPECT_EQ(result.status, 0);
        std::vector<std::string> expected = {"IN.TXT", "SPLIT001.OUT"};
        if (*c.firstPiece) {
            expected.push_back(c.firstPiece);
            EXPECT_EQ(dir.read(c.firstPiece), kInput);
        } else {
            EXPECT_TRUE(Aborted(result));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.list(), expected);
        EXPECT_EQ(dir.read("SPLIT001.OUT"), kOld);
    }
}

TEST(CollisionDialog, TooLongEntryKeepsThePromptAndBlanksTheField) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, {"SPLIT001.OUT"});
    RunResult result = RunTail("in.txt", "1abcdefghijklmnopqrstuvwxyz0123<Enter>", true);
    ExpectGoldenWait(result, PresentReason::KeyWait, "collision_name_too_long");
    // Only 24 columns of the field are blanked: the end of the entry stays.
    std::vector<const SimWait*> waits = WaitsOf(result, PresentReason::KeyWait);
    ASSERT_FALSE(waits.empty());
    const SimWait& asked = *waits.back();
    EXPECT_EQ(WaitRow(asked, 17), "         >" + std::string(25, ' ') + "yz0123");
    EXPECT_EQ(asked.cursor.row, 17);
    EXPECT_EQ(asked.cursor.column, 12);
}

TEST(CollisionDialog, LongBaseShowsTheGivenNameAndThePromptAtOnce) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    RunResult result = RunTail("in.txt/LONGNAME", "", true);
    std::vector<const SimWait*> asked = WaitsOf(result, PresentReason::KeyWait);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(WaitRow(*asked[0], 13), "         Output file name given: LONGNAME");
    EXPECT_EQ(WaitRow(*asked[0], 15), "         Enter New File name for SPLIT (REMEMBER, LESS than 6 characters)");
    EXPECT_EQ(WaitRow(*asked[0], 17), "         >");
    EXPECT_EQ(WaitRow(*asked[0], 19), "           File Name too long...  for more help, read 'TRIMLINE.DOC'.");
    EXPECT_EQ(WaitRow(*asked[0], 9), "");
}

TEST(CollisionDialog, DeclinedDeletionBringsTheMenuBack) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, Pieces("SPLIT", 3));
    RunResult result = RunTail("in.txt", "2Nq", true);
    EXPECT_TRUE(Aborted(result));
    std::vector<const SimWait*> asked = WaitsOf(result, PresentReason::KeyWait);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(WaitRow(*asked[1], 18), "  Continue?  'Y' or 'N'...");
    EXPECT_EQ(WaitRow(*asked[2], 9), WaitRow(*asked[0], 9));
    EXPECT_EQ(WaitRow(*asked[2], 16), "");
    EXPECT_EQ(WaitRow(*asked[2], 18), "");
    EXPECT_TRUE(DeletionWaits(result).empty());
    for (const std::string& name : Pieces("SPLIT", 3)) EXPECT_EQ(dir.read(name), kOld);
}

TEST(CollisionDialog, DeletesTwelvePiecesOneSecondApart) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, Pieces("SPLIT", 12));
    RunResult warning = RunTail("in.txt", "2", true);
    ExpectGoldenWait(warning, PresentReason::KeyWait, "collision_warning");

    RunResult result = RunTail("in.txt", "2Y", true);
    EXPECT_EQ(result.status, 0);
    // One wait before every search after the first, the failing 13th included;
    // each shows the piece deleted last.
    std::vector<const SimWait*> waits = DeletionWaits(result);
    ASSERT_EQ(waits.size(), 12u);
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(WaitRow(*waits[n - 1], 20), "  Deleting: " + PieceName("SPLIT", n));
    ExpectGoldenWait(result, PresentReason::ClockWait, "collision_deleted");
    // The run then went on under the old name and wrote the new first piece.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IN.TXT", "SPLIT001.OUT"}));
    EXPECT_EQ(dir.read("SPLIT001.OUT"), kInput);

    // Twelve counted seconds of 18 ticks more than a run without the dialog.
    const std::uint32_t withoutDialog = RunTail("in.txt/zz", "").host->ticksElapsed();
    EXPECT_EQ(result.host->ticksElapsed() - withoutDialog, 12u * 18u);
}

TEST(CollisionDialog, DoubleZeroBaseIsCutAtTheFirstZeros) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, {"A00001.OUT", "A002.OUT", "A003.OUT", "A00002.OUT"});
    RunResult result = RunTail("in.txt/a00", "2Y", true);
    EXPECT_EQ(result.status, 0);
    std::vector<const SimWait*> asked = WaitsOf(result, PresentReason::KeyWait);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(WaitRow(*asked[1], 16), "  Warning! This will delete ALL  A???.OUT  files in sequence...");
    ASSERT_EQ(DeletionWaits(result).size(), 3u);
    EXPECT_EQ(WaitRow(*DeletionWaits(result)[0], 20), "  Deleting: A00001.OUT");
    // A00002.OUT is no piece of base A; A001.OUT is the run's own new piece.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A00002.OUT", "A001.OUT", "IN.TXT"}));
    EXPECT_EQ(dir.read("A00002.OUT"), kOld);
}

// Files that are not in the unbroken run 001, 002, ... of the base survive.
TEST(CollisionDialog, DeletionKeepsEverythingOutsideTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> run;     // deleted
        std::vector<std::string> others;  // planted, must survive
        const char* directory;            // a directory planted among them
    };
    std::vector<std::string> eleven = Pieces("SPLIT", 11);
    const Case cases[] = {
        {"other bases and extensions",
         Pieces("SPLIT", 3),
         {"SPLITA001.OUT", "SPLIT01.OUT", "SPLIT0004.OUT", "SPLIT004.TXT", "AB004.OUT", "XSPLIT004.OUT"},
         ""},
        {"a piece after a gap", eleven, {"SPLIT013.OUT", "SPLIT014.OUT"}, ""},
        {"a gap at 3", Pieces("SPLIT", 2), {"SPLIT004.OUT"}, ""},
        {"a directory named as piece 2", Pieces("SPLIT", 1), {"SPLIT003.OUT"}, "SPLIT002.OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("IN.TXT", kInput);
        Plant(dir, c.run);
        Plant(dir, c.others);
        if (*c.directory) fs::create_directory(dir.path() / c.directory);
        RunResult result = RunTail("in.txt", "2Y", true);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(DeletionWaits(result).size(), c.run.size());
        for (const std::string& name : c.others) EXPECT_EQ(dir.read(name), kOld) << name;
        if (*c.directory) {
            EXPECT_TRUE(fs::is_directory(dir.path() / c.directory));
        }
        for (std::size_t k = 1; k < c.run.size(); ++k) EXPECT_FALSE(dir.exists(c.run[k])) << c.run[k];
        EXPECT_EQ(dir.read("SPLIT001.OUT"), kInput);
    }
}

// The search hands back a bare name; the file deleted is that name in the
// directory that was searched, never a file of that name elsewhere.
TEST(CollisionDialog, PiecesInADirectoryAreDeletedThere) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    fs::create_directory(dir.path() / "SUB");
    Plant(dir, {"SUB/P001.OUT", "SUB/P002.OUT", "P001.OUT", "P002.OUT"});
    RunResult result = RunTail("in.txt/sub\\p", "2Y", true);
    EXPECT_EQ(result.status, 0);
    std::vector<const SimWait*> deleting = DeletionWaits(result);
    ASSERT_EQ(deleting.size(), 2u);
    EXPECT_EQ(WaitRow(*deleting.back(), 20), "  Deleting: P002.OUT");
    EXPECT_EQ(dir.read("P001.OUT"), kOld);
    EXPECT_EQ(dir.read("P002.OUT"), kOld);
    EXPECT_FALSE(dir.exists("SUB/P002.OUT"));
    EXPECT_EQ(dir.read("SUB/P001.OUT"), kInput);
}

// A piece that cannot be deleted is passed over; the first piece is then
// still there and the menu comes back.  Run as an unprivileged user, whom a
// read-only directory stops.
TEST(CollisionDialog, UndeletablePiecesBringTheMenuBack) {
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    dir.write("IN.TXT", kInput);
    fs::create_directory(dir.path() / "RO");
    Plant(dir, {"RO/P001.OUT", "RO/P002.OUT"});
    ::chmod((dir.path() / "RO").c_str(), 0555);
    const int result = RunInChild(
        [] {
            if (::access("RO", W_OK) == 0) return kCannotDropPrivileges;
            RunResult run = RunTail("in.txt/ro\\p", "2Yq", true);
            int faults = 0;
            if (!Aborted(run)) faults |= 1;
            if (DeletionWaits(run).size() != 2) faults |= 2;
            if (WaitsOf(run, PresentReason::KeyWait).size() != 3) faults |= 4;
            return faults;
        },
        true);
    if (result == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(result, 0) << "1: no abort, 2: not two deletions tried, 4: the menu did not come back";
    EXPECT_EQ(dir.read("RO/P001.OUT"), kOld);
    EXPECT_EQ(dir.read("RO/P002.OUT"), kOld);
}

// A read-only piece is kept even for a user who could remove it; the rest
// of the run is deleted and the menu comes back for the piece that stayed.
TEST(CollisionDialog, ReadOnlyFirstPieceStaysAndTheMenuComesBack) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, Pieces("SPLIT", 2));
    ::chmod((dir.path() / "SPLIT001.OUT").c_str(), 0444);
    RunResult result = RunTail("in.txt", "2Yq", true);
    EXPECT_TRUE(Aborted(result));
    EXPECT_EQ(WaitsOf(result, PresentReason::KeyWait).size(), 3u);
    EXPECT_EQ(dir.read("SPLIT001.OUT"), kOld);
    EXPECT_FALSE(dir.exists("SPLIT002.OUT"));
}

}  // namespace
}  // namespace linechop::testing
