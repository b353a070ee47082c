// Whole runs of the split on the simulated host against real files, where a
// check needs code: the bytes of the input at every file block size, the piece
// limit, the faults that end a run with the error report, the progress line in
// every frame, and the system's split as a reference.  Runs with fixed pieces
// and screens are whole-run cases in tests/cases (typical_run, split_*).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/run_sequence.h"
#include "host/sim_host.h"
#include "support/scenario.h"
#include "support/split_runs.h"
#include "tools/forwarding_host.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;

// A whole run (a test's own Run() would hide the scenario's).
RunResult RunTail(const std::string& tail) { return Run(tail); }

// Row 8 as the run leaves it: the piece name, and the count of lines written
// to it (0: the count blanked after a full piece).
std::string ProgressRow(const std::string& piece, int count) {
    std::string row = "  Creating File: " + piece;
    row.resize(34, ' ');
    row += "Writing:";
    if (count > 0) row += "  " + std::to_string(count);
    return row;
}

std::string ReportRow(int pieces, const std::string& input) {
    return "  Finshed.... there were  " + std::to_string(pieces) + "  files SPLIT out of " + input + ".";
}

std::string Concatenated(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
}

// The file block sizes the runs below are tried at (0: the default).
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 512, 0};

// How the bytes of the input become lines of the pieces, 30 lines per piece,
// at every file block size.
TEST(SplitLoop, InputBytesBecomeCrLfLines) {
    std::string lfLines, crLines;
    for (int n = 1; n <= 40; ++n) {
        lfLines += 'L';
        lfLines += std::to_string(n);
        lfLines += '\n';
    }
    for (int n = 1; n <= 31; ++n) crLines += "x\r";
    std::string thirtyX;
    for (int n = 1; n <= 30; ++n) thirtyX += "x\r\n";
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"CR LF lines", "A\r\nB\r\n", {"A\r\nB\r\n"}},
        {"a lone CR ends a line", "A\rB\r", {"A\r\nB\r\n"}},
        {"CR CR is an empty line between", "A\r\rB\r\n", {"A\r\n\r\nB\r\n"}},
        {"a lone LF stays inside the line", "A\nB\r\n", {"A\nB\r\n"}},
        {"a CR right after an LF stays too", "A\n\rB\r\n", {"A\n\rB\r\n"}},
        {"LF-only lines are one line in one piece", lfLines, {lfLines + "\r\n"}},
        {"lone-CR lines fill pieces", crLines, {thirtyX, "x\r\n"}},
        {"Ctrl-Z ends the input", std::string("A\r\n\x1a") + "B\r\n", {"A\r\n"}},
        {"a Ctrl-Z first is an empty input", std::string("\x1a") + "A\r\n", {}},
        {"NUL bytes are dropped", std::string("A\0B\r\n", 5), {"AB\r\n"}},
        {"the last line without a line end gets one", "A\r\nB", {"A\r\nB\r\n"}},
        {"empty lines are lines", "\r\n\r\n", {"\r\n\r\n"}},
        {"an empty file makes no piece", "", {}},
    };
    for (const Case& c : cases) {
        for (std::size_t blockSize : kBlockSizes) {
            SCOPED_TRACE(std::string(c.what) + ", block size " + std::to_string(blockSize));
            ScratchDir dir;
            dir.write("IN.TXT", c.input);
            RunResult r = RunWithBlockSize("in.txt/p/30", blockSize);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(PieceContents(dir, "P"), c.pieces);
            EXPECT_EQ(PiecesIn(dir.path()).size(), c.pieces.size());
            EXPECT_EQ(r.row(10), ReportRow(static_cast<int>(c.pieces.size()), "IN.TXT"));
            EXPECT_EQ(dir.read("IN.TXT"), c.input);
        }
    }
}

TEST(SplitLoop, NineHundredNinetyNinePiecesAreTheMost) {
    {
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 999 * 30));
        RunResult r = RunTail("in.txt/p/30");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(PiecesIn(dir.path()).size(), 999u);
        EXPECT_EQ(dir.read("P999.OUT"), NumberedLines(999 * 30 - 29, 30));
        EXPECT_EQ(r.row(8), ProgressRow("P999.OUT", 0));
        EXPECT_EQ(r.row(10), ReportRow(999, "IN.TXT"));
    }
    {
        // One line more: the limit notice ends the run before a piece 1000.
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 999 * 30 + 1));
        RunResult r = RunTail("in.txt/p/30");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(PiecesIn(dir.path()).size(), 999u);
        EXPECT_FALSE(dir.exists("P1000.OUT"));
        EXPECT_EQ(Concatenated(PieceContents(dir, "P")), NumberedLines(1, 999 * 30));
        EXPECT_EQ(dir.list().size(), 1000u);  // the pieces and the input, nothing else
        EXPECT_EQ(RowBeginningWith(r, "  Finshed"), 0);
        EXPECT_NE(RowBeginningWith(r, "  Congratulations! You have 999 files"), 0);
    }
}

// Piece 2 would be the input itself, which is open: the run ends when it is
// opened, after piece 1 is complete, and the input keeps its content.
TEST(SplitLoop, PieceNamedLikeTheInputEndsTheRun) {
    ScratchDir dir;
    const std::string input = NumberedLines(1, 350);
    dir.write("SPLIT002.OUT", input);
    RunResult r = RunTail("split002.out");
    EXPECT_EQ(r.status, 55);
    EXPECT_EQ(dir.read("SPLIT001.OUT"), NumberedLines(1, 300));
    EXPECT_EQ(dir.read("SPLIT002.OUT"), input);
    EXPECT_EQ(r.row(8), ProgressRow("SPLIT002.OUT", 0));
    EXPECT_NE(RowBeginningWith(r, "File already open in module LINECHOP at address 0003:"), 0);
}

// File faults end the run with the error report and its number; nothing
// written before is lost: the complete pieces stay, and a piece still open
// is written out.  Small blocks make the pieces reach the disk while the
// loop runs.
TEST(SplitLoop, FaultsEndTheRunAndKeepWhatWasWritten) {
    const std::string longLine = std::string(40000, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::string input;
        const char* tail;
        void (*prepare)(const ScratchDir&);
        int error;
        const char* message;
        int completePieces;
        int openPieceLines;  // lines in the piece open at the fault; -1: no such file to look at
    };
    const std::vector<Case> cases = {
        {"piece 2 is a directory", NumberedLines(1, 40), "in.txt//30",
         [](const ScratchDir& d) { fs::create_directory(d.path() / "SPLIT002.OUT"); }, 75, "Path/File access error", 1,
         -1},
        {"the base's directory is missing", NumberedLines(1, 40), "in.txt/nod\\p/30", [](const ScratchDir&) {}, 76,
         "Path not found", 0, -1},
        {"a base no file name may hold", NumberedLines(1, 40), "in.txt/a+b/30", [](const ScratchDir&) {}, 64,
         "Bad file name", 0, -1},
        {"piece 2 is a link to a device", NumberedLines(1, 90), "in.txt//30",
         [](const ScratchDir& d) { fs::create_symlink("/dev/full", d.path() / "SPLIT002.OUT"); }, 75,
         "Path/File access error", 1, -1},
        {"a line too long for a text", NumberedLines(1, 40) + longLine + NumberedLines(41, 5), "in.txt//30",
         [](const ScratchDir&) {}, 5, "Illegal function call", 1, 10},
    };
    for (const Case& c : cases) {
        for (std::size_t blockSize : {std::size_t{64}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.what) + ", block size " + std::to_string(blockSize));
            ScratchDir dir;
            dir.write("IN.TXT", c.input);
            c.prepare(dir);
            RunResult r = RunWithBlockSize(c.tail, blockSize);
            EXPECT_EQ(r.status, c.error);
            // Row 8 ended with a line end: the report's own line end leaves row 9 empty.
            EXPECT_EQ(RowBeginningWith(r, std::string(c.message) + " in module LINECHOP at address 0003:"), 10)
                << r.transcript();
            for (int n = 1; n <= c.completePieces; ++n)
                EXPECT_EQ(dir.read(PieceName("SPLIT", n)), NumberedLines(30 * n - 29, 30));
            if (c.openPieceLines >= 0) {
                int first = 30 * c.completePieces + 1;
                EXPECT_EQ(dir.read(PieceName("SPLIT", c.completePieces + 1)), NumberedLines(first, c.openPieceLines));
                EXPECT_EQ(r.row(8), ProgressRow(PieceName("SPLIT", c.completePieces + 1), c.openPieceLines));
            }
            EXPECT_EQ(dir.read("IN.TXT"), c.input);
        }
    }
}

// A directory that may not be written: the first piece cannot be made.  The
// run goes in a child that has given up the right to ignore permissions.
TEST(SplitLoop, ReadOnlyDirectoryRefusesTheFirstPiece) {
    ScratchDir dir;
    dir.write("IN.TXT", NumberedLines(1, 40));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    constexpr int kCannotDrop = 200;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kCannotDrop);
        if (::access(".", W_OK) == 0) ::_exit(kCannotDrop);
        RunResult r = RunTail("in.txt//30");
        bool reported = RowBeginningWith(r, "Path/File access error in module LINECHOP at address 0003:") != 0;
        ::_exit(reported ? r.status : 199);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDrop) GTEST_SKIP() << "cannot run without the right to ignore permissions";
    EXPECT_EQ(WEXITSTATUS(status), 75);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IN.TXT"}));
    EXPECT_EQ(dir.read("IN.TXT"), NumberedLines(1, 40));
}

// A simulated host that looks at row 8 in every frame the split hands it,
// and at the directory: what stands there is what writing every block
// synchronously leaves at some moment (pieces 1 to k-1 complete, piece k whole lines
// or cut, nothing after it), and never ahead of the frame: piece k is at
// most the piece named, and holds no more lines than the count shows (every
// input line is 12 bytes).
class ProgressCheckingHost final : public ForwardingHost {
public:
    ProgressCheckingHost(SimHost& inner, std::filesystem::path directory, int lineCount)
        : ForwardingHost(inner), directory_(std::move(directory)), lineCount_(lineCount) {}
    int framesChecked = 0;
    std::vector<std::string> faults;

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override {
        if (why == PresentReason::Progress) Check(screen);
        ForwardingHost::present(screen, cursor, why);
    }

private:
    std::string Cells(const Screen& screen, int from, int to) const {
        std::string text;
        for (int column = from; column <= to; ++column) text.push_back(static_cast<char>(screen.character(8, column)));
        return text;
    }

    void Check(const Screen& screen) {
        if (Cells(screen, 1, 17) != "  Creating File: ") return;  // the split has not begun
        ++framesChecked;
        const int shown = std::stoi(Cells(screen, 19, 21));  // after the "P"
        std::string count = Cells(screen, 44, 56);
        while (!count.empty() && count.back() == ' ') count.pop_back();
        while (!count.empty() && count.front() == ' ') count.erase(0, 1);
        const long lines = count.empty() ? lineCount_ : std::stol(count);
        const std::string frame = "frame of P" + Cells(screen, 19, 21) + " " + count;
        // From the last piece to the first: writers name pieces meanwhile,
        // but only in order and only complete, so a piece seen after a
        // later one was seen was there and complete when that one was.
        const auto full = static_cast<std::uintmax_t>(12 * lineCount_);
        for (int n = 999; n > shown; --n)
            if (std::filesystem::exists(directory_ / PieceName("P", n)))
                faults.push_back(frame + ": piece " + std::to_string(n) + " exists already");
        bool laterSeen = false;
        for (int n = shown; n >= 1; --n) {
            std::error_code missing;
            const auto size = std::filesystem::file_size(directory_ / PieceName("P", n), missing);
            if (missing) {
                if (laterSeen) faults.push_back(frame + ": a gap at piece " + std::to_string(n));
                continue;
            }
            if (laterSeen && size != full) faults.push_back(frame + ": piece " + std::to_string(n) + " not complete");
            if (!laterSeen && n == shown && size > static_cast<std::uintmax_t>(12 * lines))
                faults.push_back(frame + ": its piece holds more lines than shown");
            laterSeen = true;
        }
    }

    std::filesystem::path directory_;
    int lineCount_;
};

TEST(SplitLoop, EveryFrameShowsWhatTheDirectoryCanHold) {
    PieceWriterOptions threads;
    threads.writers = 3;
    threads.leastInputForThreads = 0;
    threads.leastPieceForThreads = 0;
    for (const PieceWriterOptions& pieces : {PieceWriterOptions{.writers = 0}, threads}) {
        SCOPED_TRACE(pieces.writers);
        ScratchDir dir;
        dir.write("IN.TXT", NumberedLines(1, 20000));
        SimHost simulated{SimOptions{}};
        ProgressCheckingHost host(simulated, dir.path(), 37);
        Machine machine(host, "in.txt/p/37");
        SetFileBlockSize(machine, 4096);  // many frames: one for each block of the input
        EXPECT_EQ(RunLinechop(machine, pieces), 0);
        EXPECT_GT(host.framesChecked, 50);
        EXPECT_EQ(host.faults, std::vector<std::string>{});
        EXPECT_EQ(PiecesIn(dir.path()).size(), 541u);
    }
}

// A host that notes, for every frame the split hands it, when it came and
// the count row 8 shows.
class FrameClockHost final : public ForwardingHost {
public:
    explicit FrameClockHost(SimHost& inner) : ForwardingHost(inner) {}
    struct Frame {
        std::chrono::steady_clock::time_point at;
        long count;
    };
    std::vector<Frame> frames;

    void present(const Screen& screen, const CursorView& cursor, PresentReason why) override {
        if (why == PresentReason::Progress) {
            std::string count;
            for (int column = 44; column <= 56; ++column)
                count.push_back(static_cast<char>(screen.character(8, column)));
            frames.push_back({std::chrono::steady_clock::now(), std::strtol(count.c_str(), nullptr, 10)});
        }
        ForwardingHost::present(screen, cursor, why);
    }
};

// An input that trickles in, a line every few milliseconds from a FIFO:
// the split offers the screen by the clock, whatever the input's pace, and
// each frame shows the count as it stands; every line is in the piece.
TEST(SplitLoop, FramesFollowATricklingInputByTheClock) {
    constexpr int kLines = 400;
    ScratchDir dir;
    ASSERT_EQ(::mkfifo("IN.TXT", 0644), 0);
    const int writer = ::open("IN.TXT", O_RDWR);
    ASSERT_GE(writer, 0);
    std::thread feeding([&] {
        const std::string all = NumberedLines(1, kLines);
        for (std::size_t at = 0; at < all.size(); at += 12) {
            if (::write(writer, all.data() + at, 12) != 12) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        ::close(writer);
    });
    SimHost simulated{SimOptions{}};
    FrameClockHost host(simulated);
    Machine machine(host, "in.txt/p/9999");
    const int status = RunLinechop(machine, PieceWriterOptions{});
    feeding.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.read("P001.OUT"), NumberedLines(1, kLines));
    ASSERT_GT(host.frames.size(), 20u);
    auto longest = std::chrono::steady_clock::duration::zero();
    for (std::size_t k = 1; k < host.frames.size(); ++k) {
        longest = std::max(longest, host.frames[k].at - host.frames[k - 1].at);
        EXPECT_GE(host.frames[k].count, host.frames[k - 1].count);
    }
    EXPECT_LT(longest, std::chrono::milliseconds(250)) << "a moment without a frame";
    EXPECT_GT(host.frames[host.frames.size() / 2].count, 0);
}

// Lines of any bytes but the special ones, cut with CR LF ends: the pieces are
// byte for byte those of the system's split, whatever the file block size.
TEST(SplitLoop, SameBytesAsTheSystemSplit) {
    if (std::system("command -v split >/dev/null 2>&1") != 0) GTEST_SKIP() << "no split on this system";
    std::mt19937 random(7);
    std::string input;
    for (int n = 0; n < 5000; ++n) {
        int length = static_cast<int>(random() % 200);
        for (int k = 0; k < length; ++k) input.push_back(static_cast<char>(32 + random() % 224));
        input += "\r\n";
    }
    for (std::size_t blockSize : kBlockSizes) {
        SCOPED_TRACE(blockSize);
        ScratchDir dir;
        dir.write("IN.TXT", input);
        fs::create_directory(dir.path() / "ref");
        ASSERT_EQ(std::system("split -l 37 -d -a 3 --numeric-suffixes=1 --additional-suffix=.OUT IN.TXT ref/P"), 0);
        RunResult r = RunWithBlockSize("in.txt/p/37", blockSize);
        ASSERT_EQ(r.status, 0);
        std::vector<std::string> names = PiecesIn(dir.path() / "ref");
        ASSERT_EQ(PiecesIn(dir.path()), names);
        ASSERT_EQ(names.size(), 136u);
        for (const std::string& name : names) EXPECT_EQ(dir.read(name), dir.read("ref/" + name)) << name;
    }
}

}  // namespace
}  // namespace linechop::testing
