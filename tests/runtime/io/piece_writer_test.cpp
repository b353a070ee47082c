// The piece writer against the loop it stands for: every line read and
// written one by one through the file layer, piece after piece.  The same
// pieces, the same failure at the same piece and line, written by the
// program's thread and by writer threads, at every block size.  And a file of
// a piece's name that comes while the piece is written.
#include "runtime/io/piece_writer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/sim_host.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"
#include "support/child_process.h"
#include "support/line_cases.h"
#include "support/run_end_capture.h"
#include "support/scenario.h"

namespace linechop {
namespace {

using testing::ErrorOf;
using testing::LineCases;
using testing::RandomLines;
using testing::Repeat;
using testing::RunInChild;
using testing::ScratchDir;

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 512, 0};

PieceWriterOptions Synchronous() { return PieceWriterOptions{.writers = 0}; }
PieceWriterOptions WithThreads() {
    return PieceWriterOptions{.writers = 3, .leastInputForThreads = 0, .leastPieceForThreads = 0};
}
// Threads, then everything synchronously from the third piece on, as where
// the processors turn out to be shared.
PieceWriterOptions ThreadsThenSynchronous() {
    PieceWriterOptions options = WithThreads();
    options.synchronousFromPiece = 3;
    return options;
}
std::string Described(const PieceWriterOptions& options) {
    return std::to_string(options.writers) + " writers" +
           (options.synchronousFromPiece > 0
                ? ", synchronous from piece " + std::to_string(options.synchronousFromPiece)
                : std::string());
}

struct FileRun {
    explicit FileRun(std::size_t blockSize) { SetFileBlockSize(m, blockSize); }
    SimHost host{SimOptions{}};
    Machine m{host, ""};
};

// What a split left: the pieces, and where it ended.
struct Split {
    std::vector<std::string> pieces;
    int error = 0;  // 0: it ended at the end of the input
    int piece = 0;  // the failing piece
    int lines = 0;  // and its lines copied before the failing step
    friend bool operator==(const Split&, const Split&) = default;
};

std::string Name(int piece) {
    char name[32];
    std::snprintf(name, sizeof name, "P%03d.OUT", piece);
    return name;
}

std::vector<std::string> Pieces(const ScratchDir& dir) {
    std::vector<std::string> pieces;
    for (int n = 1; dir.exists(Name(n)); ++n) pieces.push_back(dir.read(Name(n)));
    return pieces;
}

// The loop as the file layer's operations give it, line by line.
Split SplitLineByLine(const std::string& input, std::size_t blockSize, int lineCount) {
    ScratchDir dir;
    dir.write("IN.TXT", input);
    Split split;
    {
        FileRun run(blockSize);
        Text line;
        split.error = ErrorOf([&] {
            OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
            for (;;) {
                if (AtEndOfFile(run.m, 1)) break;
                ++split.piece;
                split.lines = 0;
                OpenTextFile(run.m, Name(split.piece), 2, FileMode::Output);
                while (split.lines < lineCount && !AtEndOfFile(run.m, 1)) {
                    ReadTextLine(run.m, 1, line);
                    WriteTextLine(run.m, 2, line);
                    ++split.lines;
                }
                if (split.lines < lineCount) break;  // left open: closed at the end
                CloseFile(run.m, {2});
            }
            CloseAllFiles(run.m);
        });
        if (split.error == 0) split.piece = split.lines = 0;
    }
    split.pieces = Pieces(dir);
    return split;
}

// The same through the piece writer, `chunk` lines per call.
Split SplitInPieces(const std::string& input, std::size_t blockSize, int lineCount, const PieceWriterOptions& options,
                    int chunk) {
    ScratchDir dir;
    dir.write("IN.TXT", input);
    Split split;
    {
        FileRun run(blockSize);
        split.error = ErrorOf([&] {
            OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
            PieceWriterHandle writer = StartPieces(run.m, 1, options);
            PieceWriter& w = *writer;
            auto fail = [&](PieceFailure failure) {
                failure = EarlierFailure(failure, WaitForPieces(w));
                if (failure.step != PieceFailure::Step::AtEnd) FinishPieces(w);
                split.piece = failure.piece;
                split.lines = failure.lines;
                RaiseRuntimeError(run.m, failure.error);
            };
            for (int piece = 1;; ++piece) {
                PieceFailure failure;
                if (AtEndOfInput(w, failure)) break;
                if (failure) fail(failure);
                if ((failure = OpenPiece(w, Name(piece), piece))) fail(failure);
                int lines = 0;
                bool ended = false;
                while (lines < lineCount && !ended)
                    if ((failure = CopyLines(w, std::min(chunk, lineCount - lines), lines, ended))) fail(failure);
                if (lines < lineCount) break;
                if ((failure = ClosePiece(w))) fail(failure);
            }
            if (PieceFailure failure = WaitForPieces(w)) fail(failure);
            if (PieceFailure failure = FinishPieces(w)) fail(failure);
            CloseAllFiles(run.m);
        });
    }
    split.pieces = Pieces(dir);
    return split;
}

std::vector<std::pair<std::string, std::string>> Inputs() {
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& c : LineCases()) inputs.emplace_back(c.what, c.input);
    inputs.emplace_back("a line one character too long amid others", "first\r\n" + Repeat('x', 32768) + "\r\nlast\r\n");
    inputs.emplace_back("lines of the longest length amid short ones",
                        "a\r\n" + Repeat('x', 32767) + "\r\n" + Repeat('y', 32767) + "\r\nb\r\n");
    std::string wide;
    for (int n = 0; n < 300; ++n) wide += std::string("w\0i\0d\0e\0\r\0\n\0", 12);
    inputs.emplace_back("text with a zero in every other byte", wide);
    inputs.emplace_back("zero bytes only", std::string(70000, '\0'));
    std::mt19937 random(2026);
    for (int n = 0; n < 4; ++n) inputs.emplace_back("random lines", RandomLines(random, 300));
    inputs.emplace_back("random lines, then a Ctrl-Z", RandomLines(random, 200) + "\x1A" + RandomLines(random, 20));
    return inputs;
}

// One block size per case, so that ctest spreads them over processors.
class PieceWriterAtBlockSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PieceWriterAtBlockSize, WritesWhatReadingAndWritingLineByLineGives) {
    const std::size_t blockSize = GetParam();
    for (const auto& [what, input] : Inputs()) {
        // Blocks of a few bytes never hold a whole line: long inputs would
        // only repeat the slow way, a system call per byte.
        if (blockSize != 0 && blockSize < 7 && input.size() > 4096) continue;
        for (int lineCount : {1, 7, 100}) {
            const Split expected = SplitLineByLine(input, blockSize, lineCount);
            for (const PieceWriterOptions& options : {Synchronous(), WithThreads(), ThreadsThenSynchronous()}) {
                for (int chunk : {1, 37, 100000}) {
                    EXPECT_EQ(SplitInPieces(input, blockSize, lineCount, options, chunk), expected)
                        << what << ", block size " << blockSize << ", " << lineCount << " lines per piece, "
                        << Described(options) << ", " << chunk << " lines per call";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PieceWriterAtBlockSize, ::testing::ValuesIn(kBlockSizes),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return info.param == 0 ? std::string("Default") : "Bytes" + std::to_string(info.param);
                         });

// Large inputs across many blocks of 4 KiB and of the default size: long
// runs of plain lines broken now and then.
TEST(PieceWriter, LargeInputsAsLineByLine) {
    std::mt19937 random(22);
    for (int n = 0; n < 2; ++n) {
        const std::string input = RandomLines(random, 20000);
        for (std::size_t blockSize : {std::size_t{4096}, std::size_t{0}}) {
            const Split expected = SplitLineByLine(input, blockSize, 999);
            ASSERT_GT(expected.pieces.size(), 10u);
            for (const PieceWriterOptions& options : {Synchronous(), WithThreads(), ThreadsThenSynchronous()})
                EXPECT_EQ(SplitInPieces(input, blockSize, 999, options, 100000), expected)
                    << "input " << n << ", block size " << blockSize << ", " << Described(options);
        }
    }
}

// A piece that passes the file-size limit: the block past it is taken only
// in part, and the run ends at the line whose byte sent that block out, as
// the line-by-line loop ends; the pieces before it are complete, none after
// it is there.
TEST(PieceWriter, DiskFullEndsAtTheLineThatSentTheBlock) {
    std::string input;
    for (int n = 0; n < 3000; ++n) input += n % 7 == 3 ? "twelve\nbytes\r\n" : "twelve bytes\r\n";
    const int result = RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{3000, 3000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
        for (int lineCount : {250, 400}) {
            const Split expected = SplitLineByLine(input, 512, lineCount);
            if (expected.error != 61) return 1;
            for (const PieceWriterOptions& options : {Synchronous(), WithThreads(), ThreadsThenSynchronous()})
                if (!(SplitInPieces(input, 512, lineCount, options, 100000) == expected)) return 2;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// A file of a piece's name in other letters that came since the directory
// was last looked at: the piece is written to it, as looking the name up
// finds it, whether the piece was written synchronously or by a writer as
// an unnamed file.  Returns what failed, "" when nothing did.
std::string PieceGoesToAFileOfItsNameThatCameMeanwhile() {
    for (const PieceWriterOptions& options : {Synchronous(), WithThreads()}) {
        ScratchDir dir;
        dir.write("IN.TXT", "one\r\ntwo\r\nthree\r\nfour\r\n");
        FileRun run(0);
        OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
        PieceWriterHandle writer = StartPieces(run.m, 1, options);
        std::string failed;
        auto piece = [&](int number) {
            int lines = 0;
            bool ended = false;
            if (OpenPiece(*writer, Name(number), number) || CopyLines(*writer, 1, lines, ended) || lines != 1 ||
                ClosePiece(*writer))
                failed += "piece " + std::to_string(number) + " failed; ";
        };
        piece(1);
        piece(2);
        dir.write("p003.out", "old");
        piece(3);
        piece(4);
        if (FinishPieces(*writer)) failed += "the end failed; ";
        CloseAllFiles(run.m);
        if (dir.list() != std::vector<std::string>{"IN.TXT", "P001.OUT", "P002.OUT", "P004.OUT", "p003.out"})
            failed += "entries other than the pieces; ";
        if (dir.exists("p003.out") && dir.read("p003.out") != "three\r\n") failed += "p003.out not the piece; ";
        if (!failed.empty()) return std::to_string(options.writers) + " writers: " + failed;
    }
    return "";
}

TEST(PieceWriter, PieceGoesToAFileOfItsNameThatCameMeanwhile) {
    EXPECT_EQ(PieceGoesToAFileOfItsNameThatCameMeanwhile(), "");
}

// The same on file systems whose directory times are coarse (ramfs; ext2,
// whose times are whole seconds): a file that came within the same tick as
// the run's own last entry changes nothing the directory's time shows.
// Each in a mount namespace of a child of its own.
TEST(PieceWriter, PieceGoesToAFileOfItsNameThatCameMeanwhileWhereTimesAreCoarse) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs the superuser";
    struct Case {
        const char* what;
        const char* mount;  // the shell's mount command; %s is the mount point
    };
    const Case cases[] = {
        {"ramfs", "mount -t ramfs linechop-test '%s'"},
        {"ext2",
         "dd if=/dev/zero of='%s.img' bs=1M count=8 status=none && mke2fs -q -t ext2 -I 128 -F '%s.img' && "
         "mount -o loop '%s.img' '%s'"},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir top;
        const std::string point = (top.path() / "MOUNT").string();
        std::filesystem::create_directory(point);
        std::string command = c.mount;
        for (std::size_t at; (at = command.find("%s")) != std::string::npos;) command.replace(at, 2, point);
        std::string failed;
        const int result = RunInChild([&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return 77;
            if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) return 77;
            ::setenv("TMPDIR", point.c_str(), 1);
            failed = PieceGoesToAFileOfItsNameThatCameMeanwhile();
            std::printf("%s\n", failed.c_str());
            std::fflush(stdout);
            ::umount2(point.c_str(), MNT_DETACH);
            return failed.empty() ? 0 : 1;
        });
        if (result == 77) {
            std::printf("no %s can be mounted here: not tried\n", c.what);
            continue;
        }
        ++tried;
        EXPECT_EQ(result, 0);
    }
    if (tried == 0) GTEST_SKIP() << "no file system with coarse times can be mounted here";
}

}  // namespace
}  // namespace linechop
