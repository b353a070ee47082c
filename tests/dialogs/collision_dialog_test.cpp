// The output collision dialog in whole runs, where a check needs code: the
// deletion row of every wait and the seconds counted, and pieces the run may
// not delete.  The menu, the new name, the deletions and the abort are whole-run
// cases in tests/cases (collision_*).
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

// Every deletion wait shows the piece deleted last, and each is a counted
// second.  The screens and the files are the case collision_deletes_twelve_pieces.
TEST(CollisionDialog, DeletesTwelvePiecesOneSecondApart) {
    ScratchDir dir;
    dir.write("IN.TXT", kInput);
    Plant(dir, Pieces("SPLIT", 12));
    RunResult result = RunTail("in.txt", "2Y", true);
    EXPECT_EQ(result.status, 0);
    // One wait before every search after the first, the failing 13th included;
    // each shows the piece deleted last.
    std::vector<const SimWait*> waits = DeletionWaits(result);
    ASSERT_EQ(waits.size(), 12u);
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(WaitRow(*waits[n - 1], 20), "  Deleting: " + PieceName("SPLIT", n));

    // Twelve counted seconds of 18 ticks more than a run without the dialog.
    const std::uint32_t withoutDialog = RunTail("in.txt/zz", "").host->ticksElapsed();
    EXPECT_EQ(result.host->ticksElapsed() - withoutDialog, 12u * 18u);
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
