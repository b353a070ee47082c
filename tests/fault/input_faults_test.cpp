// The input read through its mapping (the default for a regular file) and
// with read() (LINECHOP_INPUT=read), under the same changes and faults: a
// file that grows, shrinks or is replaced while the run is stopped, and a
// page that cannot be read, one that goes between its bring-in and its
// read, and one whose writes from the mapping fail.  Every case runs both
// ways of reading, written synchronously and with writer threads, and the
// runs end alike wherever the two ways are meant to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fault/fault_harness.h"
#include "support/scenario.h"

namespace linechop::fault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

const char* const kAccessError = "Path/File access error in module LINECHOP at address 0003:";
constexpr std::uint64_t kBlockBytes = 65536;  // the harness's LINECHOP_BLOCK_SIZE

// How a run reads its input and writes its pieces.
struct Way {
    const char* input;  // LINECHOP_INPUT: "map" mapped, "read" with read()
    int writers;
};
constexpr Way kWays[] = {{"map", 0}, {"map", 3}, {"read", 0}, {"read", 3}};

bool Mapped(const Way& way) { return std::string(way.input) == "map"; }

// Whether a directory lies on a file system kept in memory, whose files
// the program reads rather than maps unless told to.
bool InMemory(const fs::path& directory) {
    struct statfs system {};
    if (::statfs(directory.c_str(), &system) != 0) return false;
    const auto type = static_cast<unsigned long>(system.f_type);
    return type == 0x01021994ul || type == 0x858458f6ul;  // tmpfs, ramfs
}

// Under ThreadSanitizer a bus error ends the process whatever handles it:
// the runs whose scan may meet a page gone are made on the read() path only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kBusErrorsRecovered = false;
#else
constexpr bool kBusErrorsRecovered = true;
#endif

std::string Describe(const Way& way) {
    return std::string(Mapped(way) ? "mapped" : "read()") + ", writers " + std::to_string(way.writers);
}

// Helper threads ran where writers were asked for (seen while the run was
// stopped, or while it ran).
void ExpectHelpers(const Way& way, int mostThreads) {
    if (way.writers > 0) {
        EXPECT_GT(mostThreads, 1) << "no writer thread ran";
    }
}

// While the run goes on: the most threads it had at once, looked at more
// often than the harness looks (these runs take milliseconds).
void WatchThreads(pid_t pid, int& most) {
    while (!StoppedOrOver(pid)) {
        most = std::max(most, ThreadsOf(pid));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// ---- the input changes while the run is stopped ----

constexpr int kLargeLines = 2000000;  // 28 MB
constexpr int kPieceLines = 9999;     // 201 pieces

// What a run whose input was changed left.
struct Changed {
    Outcome outcome;
    std::vector<std::string> pieces;
    std::string input;   // IN.TXT after the run
    bool early = false;  // stopped before it reached piece 200
    int mostThreads = 0;
};

// Runs the program on kLargeLines lines in pieces of kPieceLines, stops it
// once its first piece is there, changes the directory, and lets it go on.
// The shim is preloaded, without a fault, for its sign that writers ran.
Changed RunChanged(const Way& way, const std::function<void(const fs::path& directory)>& change) {
    ScratchDir dir;
    WriteFile(dir.path() / "IN.TXT", Lines(1, kLargeLines));
    Launch launch = LaunchIn(dir.path(), {"in.txt//" + std::to_string(kPieceLines)});
    launch.input = way.input;
    launch.writers = way.writers;
    launch.fault = "page:0:none";
    Changed changed;
    launch.meanwhile = [&](pid_t pid) {
        if (!WaitFor([&] { return fs::exists(dir.path() / "SPLIT001.OUT"); })) return;
        ::kill(pid, SIGSTOP);
        const bool stopped = WaitFor([&] { return StoppedOrOver(pid); }, 5000);
        changed.early = stopped && !fs::exists(dir.path() / "SPLIT200.OUT");
        changed.mostThreads = ThreadsOf(pid);
        change(dir.path());
        ::kill(pid, SIGCONT);
    };
    CountFault();
    changed.outcome = RunProgram(launch);
    changed.mostThreads = std::max(changed.mostThreads, changed.outcome.mostThreads);
    changed.pieces = PiecesIn(dir.path());
    changed.input = ReadFile(dir.path() / "IN.TXT");
    return changed;
}

// Lines appended while the run is stopped are read, mapped (the mapping's
// end is where read() goes on) as with read().
TEST(FaultSuite, InputThatGrowsWhileReadIsReadToItsNewEnd) {
    const std::vector<std::string> grown = ExpectedPieces(kLargeLines + 1000, kPieceLines);
    std::vector<std::string> screen;
    for (const Way& way : kWays) {
        SCOPED_TRACE(Describe(way));
        const Changed c = RunChanged(way, [](const fs::path& d) {
            const int fd = ::open((d / "IN.TXT").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const std::string more = Lines(kLargeLines + 1, 1000);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            ::close(fd);
        });
        ExpectEnd(c.outcome, 0, "  Finshed.... there were  201  files SPLIT out of IN.TXT.");
        if (c.early) {
            EXPECT_EQ(Difference(c.pieces, grown), "");
        } else {
            const int kept = WholeLinesKept(c.pieces, kPieceLines);
            EXPECT_TRUE(kept == kLargeLines || kept == kLargeLines + 1000) << kept;
        }
        EXPECT_TRUE(c.input == Lines(1, kLargeLines + 1000)) << "the input is not as it grew";
        ExpectHelpers(way, c.mostThreads);
        if (screen.empty()) screen = c.outcome.screen();
        EXPECT_EQ(c.outcome.screen(), screen);
    }
}

// The file cut to a quarter while the run is stopped.  Read with read(),
// the run ends at the file's new end.  Mapped, the scan's read of a page
// gone returns it to read(), which finds that end; but the scan may be
// ahead of the writers, and a write from a page gone ends the run as a
// read that fails.  Either way the pieces are the input's beginning, every
// complete piece exact.
TEST(FaultSuite, InputThatShrinksWhileReadEndsWhereItEnds) {
    constexpr int kLeft = kLargeLines / 4;
    const std::string original = Lines(1, kLargeLines);
    const std::vector<std::string> whole = ExpectedPieces(kLargeLines, kPieceLines);
    for (const Way& way : kWays) {
        if (!kBusErrorsRecovered && Mapped(way)) continue;
        SCOPED_TRACE(Describe(way));
        const Changed c = RunChanged(way, [](const fs::path& d) {
            EXPECT_EQ(::truncate((d / "IN.TXT").c_str(), static_cast<off_t>(kLeft * kLineBytes)), 0);
        });
        const bool failed = Mapped(way) && c.outcome.status == 75;
        if (failed) ExpectEnd(c.outcome, 75, kAccessError);
        else ExpectEnd(c.outcome, 0, "  Finshed.... there were");
        std::string all;
        for (const std::string& p : c.pieces) all += p;
        ASSERT_GE(all.size(), 2u);
        // Ended at the input's end, the last line read may be one the cut
        // went through, ended by the run.  Ended by a write that failed, the
        // piece is cut back to its whole blocks, as a read that fails leaves
        // it: within a line where the piece has blocks before that one.
        if (!failed) {
            ASSERT_EQ(all.compare(all.size() - 2, 2, "\r\n"), 0);
        }
        const bool endedByTheRun = !failed && all.size() % kLineBytes != 0;
        const std::string body = endedByTheRun ? all.substr(0, all.size() - 2) : all;
        EXPECT_EQ(original.compare(0, body.size(), body), 0) << "the pieces are not the input's beginning";
        // A write that failed takes its piece back to the blocks before the
        // one it failed in: at most a block and a line short of the cut.
        const std::size_t least = failed ? kLeft * kLineBytes - kBlockBytes - kLineBytes : kLeft * kLineBytes;
        EXPECT_GE(body.size(), least);
        for (std::size_t k = 0; k + 1 < c.pieces.size(); ++k) EXPECT_TRUE(c.pieces[k] == whole[k]) << "piece " << k + 1;
        ExpectHelpers(way, c.mostThreads);
    }
}

// Another file renamed over the input's name while the run is stopped: the
// run goes on with the file it opened (and mapped), to its end.
TEST(FaultSuite, InputReplacedWhileReadIsReadAsItWasOpened) {
    const std::vector<std::string> whole = ExpectedPieces(kLargeLines, kPieceLines);
    std::vector<std::string> screen;
    for (const Way& way : kWays) {
        SCOPED_TRACE(Describe(way));
        const Changed c = RunChanged(way, [](const fs::path& d) {
            WriteFile(d / "IN.NEW", Lines(1, 10));
            fs::rename(d / "IN.NEW", d / "IN.TXT");
        });
        ExpectEnd(c.outcome, 0, "  Finshed.... there were  201  files SPLIT out of IN.TXT.");
        EXPECT_EQ(Difference(c.pieces, whole), "");
        EXPECT_EQ(c.input, Lines(1, 10));
        ExpectHelpers(way, c.mostThreads);
        if (screen.empty()) screen = c.outcome.screen();
        EXPECT_EQ(c.outcome.screen(), screen);
    }
}

// ---- a page of the input that fails ----

// Lines of 16 bytes, "LINE 000000001" and CR LF: a block holds 4096 of
// them, and a piece of kPagePieceLines (two blocks) begins where a block
// does, so that a piece's blocks and the input's are the same blocks.
constexpr std::size_t kWideLineBytes = 16;
constexpr int kPageInputLines = 800000;  // 12.8 MB
constexpr int kPagePieceLines = 8192;    // 98 pieces

std::string WideLines(int first, int count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * kWideLineBytes);
    char line[32];
    for (int n = first; n < first + count; ++n) {
        std::snprintf(line, sizeof line, "LINE %09d\r\n", n);
        out += line;
    }
    return out;
}

// The pieces of the first `kept` wide lines.
std::vector<std::string> WidePieces(int kept) {
    std::vector<std::string> pieces;
    for (int first = 1; first <= kept; first += kPagePieceLines)
        pieces.push_back(WideLines(first, std::min(kPagePieceLines, kept - first + 1)));
    return pieces;
}

// What a run with a fault of the shim left, and whether it mapped its input.
struct Faulted {
    Outcome outcome;
    std::vector<std::string> pieces;
    bool inputKept = false;
    bool mapped = false;
    int mostThreads = 0;
};

Faulted RunFaulted(const Way& way, const std::string& fault, const std::string& input, int pieceLines) {
    ScratchDir dir;
    WriteFile(dir.path() / "IN.TXT", input);
    const fs::path mark = dir.path().parent_path() / (dir.path().filename().string() + ".MAPPED");
    Launch launch = LaunchIn(dir.path(), {"in.txt//" + std::to_string(pieceLines)});
    launch.input = way.input;
    launch.writers = way.writers;
    launch.fault = fault;
    launch.environment = {{"LINECHOP_FAULT_MARK", mark.string()}};
    Faulted faulted;
    launch.meanwhile = [&](pid_t pid) { WatchThreads(pid, faulted.mostThreads); };
    CountFault();
    faulted.outcome = RunProgram(launch);
    faulted.mostThreads = std::max(faulted.mostThreads, faulted.outcome.mostThreads);
    faulted.pieces = PiecesIn(dir.path());
    faulted.inputKept = ReadFile(dir.path() / "IN.TXT") == input;
    std::error_code error;
    faulted.mapped = fs::remove(mark, error);
    return faulted;
}

// The input is mapped unless LINECHOP_INPUT says "read" (where it lies on
// a file system kept in memory, only when it says "map"; any other value
// leaves the choice to the program), and either way it is split the same.
TEST(FaultSuite, TheInputIsMappedUnlessReadIsAsked) {
    const bool inMemory = InMemory(fs::temp_directory_path());
    const std::string input = Lines(1, kPageInputLines);
    const std::vector<std::string> whole = ExpectedPieces(kPageInputLines, kPieceLines);
    for (const char* asked : {"", "read", "map", "READ"}) {
        for (int writers : {0, 3}) {
            const Way way{asked, writers};
            SCOPED_TRACE(std::string("LINECHOP_INPUT=") + asked + ", writers " + std::to_string(writers));
            const Faulted f = RunFaulted(way, "page:0:none", input, kPieceLines);
            ExpectEnd(f.outcome, 0, "  Finshed.... there were  81  files SPLIT out of IN.TXT.");
            EXPECT_EQ(Difference(f.pieces, whole), "");
            const std::string said = asked;
            EXPECT_EQ(f.mapped, said == "map" || (said != "read" && !inMemory));
            ExpectHelpers(way, f.mostThreads);
        }
    }
}

// A page that cannot be read, one that goes between its bring-in and the
// scan's read of it, and one whose writes from the mapping fail.  Each at
// a page inside a block (in piece 20, its second block) and at the input's
// last page (in its last block, which is not whole).
//
// A page that cannot be read ends the run at the block that holds it,
// mapped or read: its bring-in fails, the run reads that block with read(),
// and the read fails.  A page gone after its bring-in returns the scan to
// read(), which reads it: the run succeeds.  A write from the mapping that
// fails is the input failing to be read: the same end as the page that
// cannot be read, the failing piece cut back to the whole blocks written
// before that block; with read() nothing is written from the mapping.
TEST(FaultSuite, APageOfTheInputThatFailsEndsTheRunAsAReadOfItDoes) {
    const std::string input = WideLines(1, kPageInputLines);
    const std::vector<std::string> whole = WidePieces(kPageInputLines);
    const std::uint64_t pieceBytes = kPagePieceLines * kWideLineBytes;
    const std::uint64_t offsets[] = {19 * pieceBytes + kBlockBytes + 20000, input.size() - 10};
    struct Kind {
        const char* name;
        bool failsMapped, failsRead;
    };
    const Kind kinds[] = {{"EIO", true, true}, {"gone", false, false}, {"EFAULT", true, false}};
    for (const std::uint64_t offset : offsets) {
        const std::uint64_t blockStart = offset / kBlockBytes * kBlockBytes;
        const std::vector<std::string> cut = WidePieces(static_cast<int>(blockStart / kWideLineBytes));
        std::vector<std::string> failedScreen, succeededScreen;
        for (const Kind& kind : kinds) {
            const std::string fault = "page:" + std::to_string(offset) + ":" + kind.name;
            for (const Way& way : kWays) {
                if (!kBusErrorsRecovered && Mapped(way) && std::string(kind.name) == "gone") continue;
                SCOPED_TRACE(fault + ", " + Describe(way));
                const bool fails = Mapped(way) ? kind.failsMapped : kind.failsRead;
                const Faulted f = RunFaulted(way, fault, input, kPagePieceLines);
                if (fails) ExpectEnd(f.outcome, 75, kAccessError);
                else ExpectEnd(f.outcome, 0, "  Finshed.... there were  98  files SPLIT out of IN.TXT.");
                EXPECT_EQ(Difference(f.pieces, fails ? cut : whole), "");
                EXPECT_TRUE(f.inputKept) << "the input changed";
                EXPECT_EQ(f.mapped, Mapped(way));
                ExpectHelpers(way, f.mostThreads);
                // The one difference: a write from the mapping of the
                // piece's last block fails after the input's end was shown
                // (that block goes out at the close), so the screen holds
                // the count at the end and the completion line above the
                // report, as with a write that fails there.
                const bool afterTheEnd = Mapped(way) && std::string(kind.name) == "EFAULT" && offset == offsets[1];
                std::vector<std::string>& screen = fails ? failedScreen : succeededScreen;
                if (screen.empty()) screen = f.outcome.screen();
                if (!afterTheEnd) {
                    EXPECT_EQ(f.outcome.screen(), screen);
                }
            }
        }
    }
}

// ---- a large input ----

// An input far larger than what the run holds of it at once (its window of
// the mapping, its blocks), split mapped and with read(), synchronously and
// with writers: every piece exact.
TEST(FaultSuite, AnInputLargerThanTheWindowIsSplitExactly) {
    constexpr int kLines = 3000000;  // 42 MB
    const std::string input = Lines(1, kLines);
    const std::vector<std::string> whole = ExpectedPieces(kLines, kPieceLines);
    for (const Way& way : kWays) {
        SCOPED_TRACE(Describe(way));
        const Faulted f = RunFaulted(way, "page:0:none", input, kPieceLines);
        ExpectEnd(f.outcome, 0, "  Finshed.... there were  301  files SPLIT out of IN.TXT.");
        EXPECT_EQ(Difference(f.pieces, whole), "");
        EXPECT_TRUE(f.inputKept) << "the input changed";
        EXPECT_EQ(f.mapped, Mapped(way));
        ExpectHelpers(way, f.mostThreads);
    }
}

// Plain lines between long runs of zero bytes (dropped): the second
// piece, cut while the writers write the first, holds a line in every
// chunk of the window, or long lines in blocks of every block of the
// pool, so that none of them can be given back while it grows (it stays
// under the 1 MiB at which the writers get it); the run goes on past them
// all the same.
TEST(FaultSuite, APieceHoldingLinesInEveryChunkOfTheWindowIsSplitExactly) {
    struct Case {
        const char* what;
        int groups;
        std::size_t zeros;
        std::size_t lineBytes;
    };
    const Case cases[] = {
        {"short lines 2.5 MiB apart", 12, 5u << 19, 0},
        {"lines of 3000 bytes 70 KB apart", 80, 70000, 3000},
    };
    for (const Case& k : cases) {
        std::string input = Lines(1, kPieceLines), second;
        for (int g = 0; g < k.groups; ++g) {
            input += std::string(k.zeros, '\0');
            std::string lines = "\r\nLINE A" + std::to_string(g) + "\r\nLINE B" + std::to_string(g);
            if (k.lineBytes > lines.size()) lines += std::string(k.lineBytes - lines.size(), 'x');
            lines += "\r\n";
            input += lines;
            second += lines;
        }
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(k.what) + ", " + Describe(way));
            const Faulted f = RunFaulted(way, "page:0:none", input, kPieceLines);
            ExpectEnd(f.outcome, 0, "  Finshed.... there were  2  files SPLIT out of IN.TXT.");
            ASSERT_EQ(f.pieces.size(), 2u);
            EXPECT_TRUE(f.pieces[0] == Lines(1, kPieceLines)) << "the first piece is not the input's first lines";
            EXPECT_TRUE(f.pieces[1] == second) << "the second piece is not the lines between the zero bytes";
            EXPECT_EQ(f.mapped, Mapped(way));
            ExpectHelpers(way, f.mostThreads);
        }
    }
}

}  // namespace
}  // namespace linechop::fault
