// Faults in the way of whole runs of linechop-sim (and linechop) on real
// files: system calls that fail (the preloaded shim), a full disk, no free
// handle, a directory that may not be written, names that are directories,
// links and FIFOs, inputs that change while read, signals during the split
// and during a dialog, a standard output that breaks or is closed, and
// standard input that ends at a prompt.  Each case checks that the input is
// unchanged, every piece before the fault complete and exact, the report and
// the exit status, and that nothing else was made or removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault/fault_harness.h"
#include "support/scenario.h"

namespace linechop::fault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

constexpr int kInputLines = 20000;  // 280000 bytes: four blocks and a bit

// Prints, after all the tests of a process, how many faults they tried.
class FaultCount : public ::testing::Environment {
public:
    void TearDown() override {
        if (FaultsTried() > 0) std::printf("fault suite: %d faults tried\n", FaultsTried());
    }
};
const ::testing::Environment* const kFaultCount = ::testing::AddGlobalTestEnvironment(new FaultCount);

// ---- system calls that fail ----

// The input's path for a fault: one counted in read() calls needs a run
// that reads its input with read() (a mapped one makes almost none).
std::string ReadInput(const std::string& fault) { return fault.rfind("read:", 0) == 0 ? "read" : ""; }

TEST(FaultSuite, SystemCallsThatFail) {
    struct Case {
        const char* fault;
        int lineCount;
        int status;
        const char* report;
        int keptLines;     // in complete pieces
        int failingPiece;  // the piece the fault hit, holding a prefix of its lines; 0: none
        std::size_t failingBytes;
    };
    // Pieces of 4000 lines (56000 bytes) go out at their close, one write
    // each; pieces of 9999 lines in blocks of 65536 bytes and the rest.
    const Case cases[] = {
        // Reads: the run stops at the failing block; the line it cut is written nowhere.
        {"read:2:EIO", 4000, 75, "Path/File access error in module LINECHOP at address 0003:", 4681, 0, 0},
        {"read:3:EIO", 4000, 75, "Path/File access error in module LINECHOP at address 0003:", 9362, 0, 0},
        // Interrupted calls are made again; a short write is continued.
        {"read:2:EINTR", 4000, 0, "  Finshed.... there were  5  files SPLIT out of IN.TXT.", kInputLines, 0, 0},
        {"write:2:EINTR", 4000, 0, "  Finshed.... there were  5  files SPLIT out of IN.TXT.", kInputLines, 0, 0},
        {"write:1:short", 9999, 0, "  Finshed.... there were  3  files SPLIT out of IN.TXT.", kInputLines, 0, 0},
        // No room: the piece being written keeps what went out before.
        {"write:2:ENOSPC", 9999, 61, "Disk full in module LINECHOP at address 0003:", 0, 1, 65536},
        {"write:3:ENOSPC", 4000, 61, "Disk full in module LINECHOP at address 0003:", 8000, 3, 0},
        // A failing close hides a failed write: it is reported as one.  (The
        // first close is that of the input's existence test.)
        {"close:2:EIO", 4000, 75, "Path/File access error in module LINECHOP at address 0003:", 4000, 0, 0},
        {"close:3:EIO", 4000, 75, "Path/File access error in module LINECHOP at address 0003:", 8000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", Lines(1, kInputLines));
        const Before before = Look(dir.path());
        Launch launch = LaunchIn(dir.path(), {"in.txt//" + std::to_string(c.lineCount)});
        launch.fault = c.fault;
        launch.input = ReadInput(c.fault);
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, c.status, c.report);
        std::vector<std::string> expected = ExpectedPieces(c.keptLines, c.lineCount);
        if (c.failingPiece != 0)
            expected.push_back(ExpectedPieces(kInputLines, c.lineCount)[c.failingPiece - 1].substr(0, c.failingBytes));
        EXPECT_EQ(PiecesIn(dir.path()), expected);
        ExpectOnlyMade(dir.path(), before, NamesOf(expected.size()));
    }
}

// ---- blocks written asynchronously ----

// The pieces after the first are written by threads while the run reads on,
// and the input is read a block ahead.  A failure among them must end the run
// as reading and writing every block synchronously ends it: the same status, report
// and screen, the same pieces, nothing else left (the pieces made ahead and
// never reached are gone).  The write faults name their file, so that they
// hit the same call either way.
TEST(FaultSuite, AsynchronousWritesFailAsSynchronousOnes) {
    struct Case {
        const char* fault;
        int lineCount;
        int status;  // of both runs
    };
    const Case cases[] = {
        {"write:1:ENOSPC:SPLIT004.OUT", 1000, 61},  // the one write of a piece, at its close
        {"write:1:ENOSPC:SPLIT020.OUT", 1000, 61},  // the last piece's, at the end of the run
        {"close:1:EIO:SPLIT007.OUT", 1000, 75},
        {"write:2:ENOSPC:SPLIT002.OUT", 9999, 61},  // a full block in the middle of a piece
        {"write:3:ENOSPC:SPLIT002.OUT", 9999, 61},  // the rest of it, at its close
        {"write:1:short:SPLIT003.OUT", 1000, 0},    // continued
        // A piece made ahead that could not be made is made when its turn comes.
        {"open:1:EMFILE:SPLIT005.OUT", 1000, 0},
        // The input is read a block ahead: its failures come at the same line.
        {"read:2:EIO", 1000, 75},
        {"read:4:EIO", 9999, 75},
    };
    struct Run {
        Outcome outcome;
        std::vector<std::string> pieces, listing;
    };
    auto run = [](const Case& c, int writers) {
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", Lines(1, kInputLines));
        Launch launch = LaunchIn(dir.path(), {"in.txt//" + std::to_string(c.lineCount)});
        launch.fault = c.fault;
        launch.input = ReadInput(c.fault);
        launch.writers = writers;
        CountFault();
        return Run{RunProgram(launch), PiecesIn(dir.path()), Listing(dir.path())};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const Run synchronous = run(c, 0);
        ExpectEnd(synchronous.outcome, c.status);
        const Run asynchronous = run(c, 3);
        ExpectEnd(asynchronous.outcome, c.status);
        EXPECT_EQ(asynchronous.outcome.output, synchronous.outcome.output);
        EXPECT_EQ(asynchronous.pieces, synchronous.pieces);
        EXPECT_EQ(asynchronous.listing, synchronous.listing);
    }
}

// A piece that would pass the file-size limit: the write past it fails, and
// the run ends with the disk-full report, written synchronously or
// asynchronously alike
// (the system's default for the signal it sends would kill the run, with the
// terminal left raw).  Short lines first, so that the limit is passed by a
// later piece.
TEST(FaultSuite, FileSizeLimitEndsTheRunAsADiskFull) {
    std::string input = Lines(1, 1000);
    const std::string wide(498, 'w');
    for (int k = 0; k < 1000; ++k) input += wide + "\r\n";
    std::vector<std::string> outputs;
    for (int writers : {0, 3}) {
        SCOPED_TRACE(writers);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", input);
        Launch launch = LaunchIn(dir.path(), {"in.txt//1000"});
        launch.writers = writers;
        launch.fileSizeLimit = 256 * 1024;
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 61, "Disk full in module LINECHOP at address 0003:");
        EXPECT_EQ(fs::file_size(dir.path() / "SPLIT002.OUT"), 256u * 1024u);
        EXPECT_EQ(Listing(dir.path()).size(), 3u);  // the input and two pieces
        outputs.push_back(o.output);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// ---- memory limits ----

// The real program under a limit on its address space (ulimit -v), at a
// terminal, cutting kInputLines lines into 667 pieces.
struct MemoryRun {
    long kilobytes;
    fs::path dir;
};

Launch MemoryLimited(const MemoryRun& run, int processors) {
    Launch launch = LaunchIn(run.dir, {"in.txt//30"});
    launch.realProgram = true;
    launch.terminalOutput = true;
    launch.addressSpaceLimit = run.kilobytes * 1024;
    launch.processors = processors;
    launch.writers = -1;
    launch.secondsAllowed = 60;  // they run at once, each with its splash of ten seconds
    return launch;
}

constexpr int kMemoryRunPieces = (kInputLines + 29) / 30;

// How a run under a memory limit may end: at the start, with 255 and "Out of
// memory" (or, lower still, refused by the system's loader before anything of
// the program runs: 127); with "Out of memory" (7) or "Out of string space"
// (14) and every piece written so far whole; or with every piece written.
// Never by a signal.  True when the run wrote every piece.
bool ExpectMemoryEnd(const MemoryRun& run, const Outcome& o) {
    SCOPED_TRACE(std::to_string(run.kilobytes) + " KiB");
    EXPECT_FALSE(o.hung);
    EXPECT_TRUE(o.exited) << "ended by signal " << o.status << "\n" << o.errors;
    if (!o.exited || o.hung) return false;
    EXPECT_EQ(Checksum(run.dir / "IN.TXT"), Checksum(run.dir / "IN.TXT.COPY")) << "the input changed";
    const std::vector<std::string> pieces = PiecesIn(run.dir);
    EXPECT_EQ(Listing(run.dir).size(), pieces.size() + 2) << "entries other than the input and the pieces";
    switch (o.status) {
        case 127:  // the loader's, with its reason on standard error: nothing of the program ran
            EXPECT_TRUE(o.output.empty());
            EXPECT_FALSE(o.errors.empty());
            EXPECT_TRUE(pieces.empty());
            return false;
        case 255:
            EXPECT_NE(o.output.find("Out of memory"), std::string::npos);
            EXPECT_TRUE(pieces.empty());
            return false;
        case 7:
        case 14: EXPECT_GE(WholeLinesKept(pieces, 30), 0) << "a piece does not end with a whole line"; return false;
        case 0: EXPECT_EQ(pieces, ExpectedPieces(kInputLines, 30)); return pieces.size() == kMemoryRunPieces;
        default: ADD_FAILURE() << "status " << o.status << "\n" << o.errors; return false;
    }
}

// A directory of its own below top for each limit, with the input and a copy
// of it to compare.
std::vector<MemoryRun> MemoryRuns(const fs::path& top, const std::vector<long>& kilobytes) {
    std::vector<MemoryRun> runs;
    const std::string input = Lines(1, kInputLines);
    for (long k : kilobytes) {
        runs.push_back({k, top / (std::to_string(k) + "K")});
        fs::create_directory(runs.back().dir);
        WriteFile(runs.back().dir / "IN.TXT", input);
        WriteFile(runs.back().dir / "IN.TXT.COPY", input);
    }
    return runs;
}

// Written synchronously: on one processor the program starts no helper thread
// (the real program takes their number from the processors it may use).
// From where even the system's loader gives up to where the run fits,
// every 64 KiB.
TEST(FaultSuite, MemoryLimitsEndInANumberedErrorOrSucceed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
    std::vector<long> kilobytes;
    for (long k = 2048; k <= 6144; k += 64) kilobytes.push_back(k);
    kilobytes.push_back(16384);
    ScratchDir top;
    const std::vector<MemoryRun> runs = MemoryRuns(top.path(), kilobytes);
    std::vector<Launch> launches;
    for (const MemoryRun& run : runs) launches.push_back(MemoryLimited(run, 1));
    CountFault();
    const std::vector<Outcome> outcomes = RunPrograms(launches);
    std::vector<bool> fits;
    for (std::size_t k = 0; k < runs.size(); ++k) fits.push_back(ExpectMemoryEnd(runs[k], outcomes[k]));
    EXPECT_FALSE(fits.front()) << "the lowest limit is not low enough";
    EXPECT_TRUE(fits.back()) << "the highest limit is not high enough";
}

// With helper threads (every processor the machine gives the run): a helper
// thread that cannot start, or helper memory that cannot be had, leaves the
// run to go on without it, written synchronously.  So, besides never a
// signal: wherever the run written synchronously writes every piece, so
// does the run with helper threads.  Every 1 MiB from 4 MiB to 64 MiB, both
// ways at each.
TEST(FaultSuite, MemoryLimitsWithHelperThreadsEndAsWrittenSynchronously) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
    cpu_set_t usable;
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < 2)
        GTEST_SKIP() << "one processor: the program starts no helper thread";
    std::vector<long> kilobytes;
    for (long k = 4096; k <= 65536; k += 1024) kilobytes.push_back(k);
    ScratchDir synchronousTop, helpedTop;
    const std::vector<MemoryRun> synchronous = MemoryRuns(synchronousTop.path(), kilobytes);
    const std::vector<MemoryRun> helped = MemoryRuns(helpedTop.path(), kilobytes);
    std::vector<Launch> launches;
    for (const MemoryRun& run : synchronous) launches.push_back(MemoryLimited(run, 1));
    for (const MemoryRun& run : helped) launches.push_back(MemoryLimited(run, 0));
    CountFault();
    const std::vector<Outcome> outcomes = RunPrograms(launches);
    bool fitsHelped = false;
    for (std::size_t k = 0; k < kilobytes.size(); ++k) {
        const bool fitsSynchronously = ExpectMemoryEnd(synchronous[k], outcomes[k]);
        fitsHelped = ExpectMemoryEnd(helped[k], outcomes[kilobytes.size() + k]);
        if (fitsSynchronously) {
            EXPECT_TRUE(fitsHelped) << kilobytes[k] << " KiB: written synchronously the run fits, with helper "
                                    << "threads it ended with status " << outcomes[kilobytes.size() + k].status;
        }
    }
    EXPECT_TRUE(fitsHelped) << "the highest limit is not high enough";
}

// ---- the file system in the way ----

TEST(FaultSuite, DiskFullInTheMiddleOfAPiece) {
    ScratchDir dir;
    WriteFile(dir.path() / "IN.TXT", Lines(1, kInputLines));
    const SmallDisk small(dir.path() / "DISK", "size=100k");  // piece 1 and a part of piece 2
    const fs::path& disk = small.where;
    const bool mounted = small.mounted;
    const Before before = Look(disk);
    const std::uint64_t input = Checksum(dir.path() / "IN.TXT");
    Launch launch = LaunchIn(disk, {"..\\in.txt//5000"});
    if (!mounted) {
        std::printf("no small disk could be mounted: the second piece's first write fails as on a full disk\n");
        launch.fault = "write:1:ENOSPC:SPLIT002.OUT";
    }
    CountFault();
    const Outcome o = RunProgram(launch);
    ExpectEnd(o, 61, "Disk full in module LINECHOP at address 0003:");
    EXPECT_EQ(Checksum(dir.path() / "IN.TXT"), input);
    const std::vector<std::string> full = ExpectedPieces(kInputLines, 5000);
    if (mounted) {
        // Piece 1 fits; piece 2 holds what the disk took of it, a part.
        std::vector<std::string> pieces = PiecesIn(disk);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0], full[0]);
        EXPECT_GT(pieces[1].size(), 0u);
        EXPECT_LT(pieces[1].size(), full[1].size());
        EXPECT_EQ(pieces[1], full[1].substr(0, pieces[1].size()));
        ExpectOnlyMade(disk, before, NamesOf(2));
    } else {
        EXPECT_EQ(PiecesIn(disk), (std::vector<std::string>{full[0], ""}));
        ExpectOnlyMade(disk, before, NamesOf(2));
    }
}

// Three standard handles and the input: no handle is left for the piece.
TEST(FaultSuite, NoFreeHandleForThePiece) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors the limit takes";
#endif
    ScratchDir dir;
    WriteFile(dir.path() / "IN.TXT", Lines(1, 100));
    const Before before = Look(dir.path());
    Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
    launch.openFileLimit = 4;
    CountFault();
    const Outcome o = RunProgram(launch);
    ExpectEnd(o, 67, "Too many files in module LINECHOP at address 0003:");
    ExpectOnlyMade(dir.path(), before, {});
}

TEST(FaultSuite, DirectoryThatMayNotBeWritten) {
    ScratchDir dir;
    WriteFile(dir.path() / "IN.TXT", Lines(1, 100));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path() / "IN.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Before before = Look(dir.path());
    Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
    launch.unprivileged = true;
    CountFault();
    const Outcome o = RunProgram(launch);
    if (o.couldNotDrop || o.couldNotStart) GTEST_SKIP() << "cannot run the program as an unprivileged user";
    ExpectEnd(o, 75, "Path/File access error in module LINECHOP at address 0003:");
    ExpectOnlyMade(dir.path(), before, {});
}

// A FIFO whose writer end the test holds, for the run's standard input.
struct StandardInputFifo {
    fs::path path;
    int writer = -1;
    explicit StandardInputFifo(const fs::path& p) : path(p) { ::mkfifo(path.c_str(), 0644); }
    ~StandardInputFifo() {
        if (writer >= 0) ::close(writer);
    }
    // Opens the writer end once the run has opened its end.
    bool Connect() {
        return WaitFor([&] {
            writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        });
    }
};

// A later piece whose name is no file ends the run at once with 75, and
// nothing is opened that could make it wait or write anywhere: the name
// stays as it was, a FIFO's reader gets nothing.
TEST(FaultSuite, PieceNamesThatAreNoFiles) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path& directory)> prepare;  // false: cannot be made here
        bool readFifo;  // the test holds the FIFO SPLIT002.OUT open for reading
    };
    auto link = [](const char* to) {
        return [=](const fs::path& d) {
            fs::create_symlink(to, d / "SPLIT002.OUT");
            return true;
        };
    };
    auto fifo = [](const fs::path& d) { return ::mkfifo((d / "SPLIT002.OUT").c_str(), 0644) == 0; };
    const Case cases[] = {
        {"a directory", [](const fs::path& d) { return fs::create_directory(d / "SPLIT002.OUT"); }, false},
        {"a link to a directory", link("../OUTSIDE"), false},
        {"a FIFO nobody reads", fifo, false},
        {"a FIFO someone reads", fifo, true},
        {"a socket",
         [](const fs::path& d) {
             const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Relative: an address holds a short path only.
             const std::string path = (d / "SPLIT002.OUT").lexically_relative(fs::current_path()).string();
             if (socket < 0 || path.size() >= sizeof address.sun_path) return false;
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(socket);
             return bound;
         },
         false},
        {"a link to /dev/null", link("/dev/null"), false},
        {"a device",
         [](const fs::path& d) {
             return ::mknod((d / "SPLIT002.OUT").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;  // as /dev/null
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir top;
        const fs::path dir = top.path() / "WORK";
        fs::create_directory(dir);
        fs::create_directory(top.path() / "OUTSIDE");
        WriteFile(dir / "IN.TXT", Lines(1, 100));
        if (!c.prepare(dir)) {
            std::printf("%s cannot be made here: not tried\n", c.what);
            continue;
        }
        const int reader = c.readFifo ? ::open((dir / "SPLIT002.OUT").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const Before before = Look(dir);
        struct stat entry {};
        ASSERT_EQ(::lstat((dir / "SPLIT002.OUT").c_str(), &entry), 0);
        Launch launch = LaunchIn(dir, {"in.txt//30"});
        launch.secondsAllowed = 10;
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 75, "Path/File access error in module LINECHOP at address 0003:");
        EXPECT_EQ(ReadFile(dir / "SPLIT001.OUT"), Lines(1, 30));
        ExpectOnlyMade(dir, before, NamesOf(1));
        struct stat after {};
        ASSERT_EQ(::lstat((dir / "SPLIT002.OUT").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, entry.st_ino);
        EXPECT_EQ(after.st_mode, entry.st_mode);
        EXPECT_EQ(Listing(top.path() / "OUTSIDE"), std::vector<std::string>{});
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO was written";
            ::close(reader);
        }
    }
}

// A piece whose name is a symbolic link to a file, or to nothing: the link
// is replaced by the piece, and what it leads to is never written.  For the
// first piece the link comes while the run waits at the line-count prompt,
// after the name was found free.  A link to the input is the input (55).
TEST(FaultSuite, PieceNamesThatAreLinksAreReplaced) {
    struct Case {
        const char* what;
        const char* piece;  // the piece whose name is the link
        const char* to;
        int status;
    };
    const Case cases[] = {
        {"a later piece, a link to a file", "SPLIT002.OUT", "../OUTSIDE/TARGET", 0},
        {"a later piece, a link that leads nowhere", "SPLIT002.OUT", "../OUTSIDE/NONE", 0},
        {"a later piece, a link that loops", "SPLIT002.OUT", "SPLIT002.OUT", 0},
        {"a later piece, a link to the input", "SPLIT002.OUT", "IN.TXT", 55},
        {"the first piece, a link to a file made at the prompt", "SPLIT001.OUT", "../OUTSIDE/TARGET", 0},
        {"the first piece, a link that leads nowhere made at the prompt", "SPLIT001.OUT", "../OUTSIDE/NONE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir top;
        const fs::path dir = top.path() / "WORK";
        fs::create_directory(dir);
        fs::create_directory(top.path() / "OUTSIDE");
        WriteFile(top.path() / "OUTSIDE" / "TARGET", "target\r\n");
        WriteFile(dir / "IN.TXT", Lines(1, 100));
        const bool first = std::string(c.piece) == "SPLIT001.OUT";
        if (!first) fs::create_symlink(c.to, dir / c.piece);
        const Before before = Look(dir);
        StandardInputFifo input(top.path() / "KEYS");
        Launch launch = LaunchIn(dir, {"in.txt//30"});
        if (first) {
            // 5 lines is out of range: the prompt asks, and 30 is typed once the link is there.
            launch = LaunchIn(dir, {"--stdin", input.path.string(), "in.txt//5"});
            launch.meanwhile = [&](pid_t pid) {
                if (!input.Connect() || !WaitFor([&] { return BlockedIn(pid, SYS_read); })) return;
                fs::create_symlink(c.to, dir / c.piece);
                const std::string typed = "30\r\n";
                if (::write(input.writer, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                    ADD_FAILURE() << "the answer could not be typed";
            };
        }
        CountFault();
        const Outcome o = RunProgram(launch);
        EXPECT_EQ(ReadFile(top.path() / "OUTSIDE" / "TARGET"), "target\r\n");
        EXPECT_EQ(Listing(top.path() / "OUTSIDE"), std::vector<std::string>{"TARGET"});
        if (c.status == 55) {
            ExpectEnd(o, 55, "File already open in module LINECHOP at address 0003:");
            EXPECT_EQ(PiecesIn(dir), ExpectedPieces(30, 30));
            EXPECT_EQ(fs::read_symlink(dir / c.piece), c.to);
            ExpectOnlyMade(dir, before, NamesOf(1));
            continue;
        }
        ExpectEnd(o, 0, "  Finshed.... there were  4  files SPLIT out of IN.TXT.");
        EXPECT_EQ(PiecesIn(dir), ExpectedPieces(100, 30));  // regular files all
        std::vector<std::string> listing = before.listing;
        listing.erase(std::remove(listing.begin(), listing.end(), std::string(c.piece) + "@"), listing.end());
        ExpectOnlyMade(dir, Before{listing, before.input}, NamesOf(4));
    }
}

// Choice 2 of the collision dialog deletes the old pieces: the input may be
// one of them, under any case of its name, or through a link.  It is passed
// over, the pieces after it go, and the run stops when it reaches the input.
TEST(FaultSuite, DeletionPassesOverTheInput) {
    struct Case {
        const char* what;
        const char* input;  // the entry the input is, and the name given for it
        const char* given;
        const char* piece;  // the entry named like piece 2
        void (*make)(const fs::path& input, const fs::path& piece);
    };
    auto none = [](const fs::path&, const fs::path&) {};
    const Case cases[] = {
        {"the input is piece 2", "NT002.OUT", "nt002.out", "NT002.OUT", none},
        {"the input is piece 2 in other letters", "nt002.out", "NT002.OUT", "nt002.out", none},
        {"piece 2 is a hard link to the input", "IN.TXT", "in.txt", "NT002.OUT",
         [](const fs::path& input, const fs::path& piece) { fs::create_hard_link(input, piece); }},
        {"piece 2 is a symbolic link to the input", "IN.TXT", "in.txt", "NT002.OUT",
         [](const fs::path&, const fs::path& piece) { fs::create_symlink("IN.TXT", piece); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path input = dir.path() / c.input;
        WriteFile(input, Lines(1, 100));
        c.make(input, dir.path() / c.piece);
        WriteFile(dir.path() / "NT001.OUT", "old piece 1\r\n");
        WriteFile(dir.path() / "NT003.OUT", "old piece 3\r\n");
        std::vector<std::string> kept = Listing(dir.path());
        kept.erase(std::remove(kept.begin(), kept.end(), "NT003.OUT"), kept.end());
        Launch launch = LaunchIn(dir.path(), {"--keys", "2y", std::string(c.given) + "/nt/30"});
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 55, "File already open in module LINECHOP at address 0003:");
        EXPECT_EQ(ReadFile(input), Lines(1, 100));
        EXPECT_EQ(ReadFile(dir.path() / "NT001.OUT"), Lines(1, 30));
        EXPECT_EQ(Listing(dir.path()), kept);
    }
}

TEST(FaultSuite, InputThatIsADirectoryIsMissing) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "IN.TXT");
    const Before before = Look(dir.path());
    Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
    CountFault();
    const Outcome o = RunProgram(launch);
    ExpectEnd(o, 1, "   Error:  File: IN.TXT does not exist.");
    ExpectOnlyMade(dir.path(), before, {});
}

// ---- FIFOs ----

TEST(FaultSuite, InputFifoWithAWriterIsSplit) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "IN.TXT").c_str(), 0644), 0);
    const Before before = Look(dir.path());
    // The writer waits for a reader from the start: the existence test must
    // not let it go ahead to a pipe with no reader.
    pid_t writer = StartWriter(dir.path() / "IN.TXT", Lines(1, 100));
    Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
    CountFault();
    const Outcome o = RunProgram(launch);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ExpectEnd(o, 0, "  Finshed.... there were  4  files SPLIT out of IN.TXT.");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    EXPECT_EQ(PiecesIn(dir.path()), ExpectedPieces(100, 30));
    ExpectOnlyMade(dir.path(), before, NamesOf(4));
}

// The writer has sent some whole lines and sends no more: the run waits for
// them, and a signal ends the wait with every line received in the pieces.
TEST(FaultSuite, SignalWhileTheInputFifoSendsNothing) {
    struct Case {
        int sent;
        int signalNumber;
    };
    for (const Case& c : {Case{0, SIGTERM}, Case{45, SIGTERM}, Case{70, SIGHUP}}) {
        SCOPED_TRACE(c.sent);
        ScratchDir dir;
        const fs::path fifo = dir.path() / "IN.TXT";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const Before before = Look(dir.path());
        int holder = ::open(fifo.c_str(), O_RDWR);  // a writer that stays
        ASSERT_GE(holder, 0);
        const std::string lines = Lines(1, c.sent);
        ASSERT_EQ(::write(holder, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
        launch.meanwhile = [&](pid_t pid) {
            // Asleep with the FIFO emptied: waiting for more (a read, or the
            // wait for something to read between two looks at the screen).
            if (WaitFor([&] {
                    int waiting = 0;
                    bool blocked = BlockedIn(pid, SYS_read) || BlockedIn(pid, SYS_ppoll);
#if defined(SYS_poll)  // arm64 has ppoll alone
                    blocked = blocked || BlockedIn(pid, SYS_poll);
#endif
                    return blocked && ::ioctl(holder, FIONREAD, &waiting) == 0 && waiting == 0;
                }))
                ::kill(pid, c.signalNumber);
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        ::close(holder);
        ExpectEnd(o, 128 + c.signalNumber);
        EXPECT_EQ(PiecesIn(dir.path()), ExpectedPieces(c.sent, 30));
        ExpectOnlyMade(dir.path(), before, NamesOf(ExpectedPieces(c.sent, 30).size()));
    }
}

// ---- the input changes while it is read ----

constexpr int kLargeLines = 2000000;  // 28 MB

// ---- what the directory holds at every moment ----

// Whether pieces (in order, as they stand on disk) are what writing every
// block synchronously leaves at some moment: pieces 1 to k-1 complete, piece k
// complete or cut anywhere, nothing after it.
bool AMomentOfASynchronousRun(const std::vector<std::string>& pieces, const std::vector<std::string>& whole) {
    if (pieces.size() > whole.size()) return false;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const bool last = k + 1 == pieces.size();
        if (!last && pieces[k] != whole[k]) return false;
        if (last && whole[k].compare(0, pieces[k].size(), pieces[k]) != 0) return false;
    }
    return true;
}

// The pieces on disk while a run may still write them, as one moment shows
// them: which exist, then their contents from the last to the first.  A
// piece only grows, so one found incomplete after a later one was seen
// was incomplete when that one was there.
std::vector<std::string> PiecesNow(const fs::path& directory) {
    int last = 0;
    while (last < 999 && fs::exists(directory / PieceName("SPLIT", last + 1))) ++last;
    std::vector<std::string> pieces(static_cast<std::size_t>(last));
    for (int n = last; n >= 1; --n)
        pieces[static_cast<std::size_t>(n - 1)] = ReadFile(directory / PieceName("SPLIT", n));
    return pieces;
}

// The pieces written by threads are named only once complete, in order:
// someone watching the directory during a run, or a run killed outright at
// any moment, finds no piece after one that is not complete, and no piece
// that is neither complete nor a beginning of its lines.
TEST(FaultSuite, TheDirectoryHoldsAMomentOfASynchronousRunAtEveryMoment) {
    const std::vector<std::string> whole = ExpectedPieces(kLargeLines, 9999);
    auto run = [&](int writers, int killAfterPieces, int& looks, bool& bad) {
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", Lines(1, kLargeLines));
        Launch launch = LaunchIn(dir.path(), {"in.txt//9999"});
        launch.writers = writers;
        launch.meanwhile = [&](pid_t pid) {
            for (;;) {
                const bool over = StoppedOrOver(pid);
                const std::vector<std::string> pieces = PiecesNow(dir.path());
                ++looks;
                if (!AMomentOfASynchronousRun(pieces, whole)) bad = true;
                if (over) return;
                if (killAfterPieces > 0 && static_cast<int>(pieces.size()) >= killAfterPieces) {
                    ::kill(pid, SIGKILL);
                    return;
                }
            }
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        std::vector<std::string> left = PiecesIn(dir.path());
        if (!AMomentOfASynchronousRun(left, whole)) bad = true;
        // Nothing else is left behind, not even by a kill: a file not yet
        // named goes with its descriptor.
        EXPECT_EQ(Listing(dir.path()).size(), left.size() + 1) << "writers " << writers;
        return o;
    };
    for (int writers : {0, 3}) {
        SCOPED_TRACE(writers);
        int looks = 0;
        bool bad = false;
        const Outcome o = run(writers, 0, looks, bad);
        ExpectEnd(o, 0);
        EXPECT_FALSE(bad) << looks << " looks";
        for (int killAfter : {1, 5, 40, 120, 190}) {
            SCOPED_TRACE(killAfter);
            looks = 0;
            bad = false;
            const Outcome killed = run(writers, killAfter, looks, bad);
            EXPECT_FALSE(killed.exited && killed.status != 0);
            EXPECT_FALSE(bad);
        }
    }
}

// In a directory whose entries cannot be removed (append-only), a run
// leaves exactly the pieces: nothing is made there that would have to go.
TEST(FaultSuite, AnAppendOnlyDirectoryGetsThePiecesAndNothingElse) {
    for (int writers : {0, 3}) {
        SCOPED_TRACE(writers);
        ScratchDir dir;
        const fs::path pieces = dir.path() / "OUT";
        fs::create_directory(pieces);
        WriteFile(dir.path() / "IN.TXT", Lines(1, 100000));
        if (::geteuid() != 0 || std::system(("chattr +a '" + pieces.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no append-only directory can be made here";
        struct Unmark {
            fs::path where;
            ~Unmark() {
                if (std::system(("chattr -a '" + where.string() + "'").c_str()) != 0) std::perror("chattr -a");
            }
        } unmark{pieces};
        Launch launch = LaunchIn(pieces, {"..\\in.txt//9999"});
        launch.writers = writers;
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 0, "  Finshed.... there were  11  files SPLIT out of ..\\IN.TXT.");
        EXPECT_EQ(Listing(pieces), NamesOf(11));
    }
}

// ---- signals ----

TEST(FaultSuite, SignalDuringTheSplitKeepsWholeLines) {
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", Lines(1, kLargeLines));
        const Before before = Look(dir.path());
        Launch launch = LaunchIn(dir.path(), {"in.txt//9999"});
        launch.meanwhile = [&](pid_t pid) {
            if (WaitFor([&] { return fs::exists(dir.path() / "SPLIT002.OUT"); })) ::kill(pid, signalNumber);
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        if (o.exited && o.status == 0) continue;  // the run was over before the signal came
        ExpectEnd(o, 128 + signalNumber);
        std::vector<std::string> pieces = PiecesIn(dir.path());
        EXPECT_GE(WholeLinesKept(pieces, 9999), 9999) << "a piece does not end with a whole line";
        ExpectOnlyMade(dir.path(), before, NamesOf(pieces.size()));
    }
}

TEST(FaultSuite, SignalDuringADialogEndsTheRun) {
    struct Case {
        const char* what;
        const char* tail;
        const char* keys;
        bool firstPieceThere;
        int signalNumber;
    };
    const Case cases[] = {
        {"the line-count prompt", "in.txt//5", "", false, SIGTERM},
        {"the line-count prompt", "in.txt//5", "", false, SIGHUP},
        {"the new-name prompt", "in.txt//30", "1", true, SIGHUP},
        {"the prompt of a base too long", "in.txt/toolong/30", "", false, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir top;
        const fs::path dir = top.path() / "WORK";
        fs::create_directory(dir);
        WriteFile(dir / "IN.TXT", Lines(1, 100));
        if (c.firstPieceThere) WriteFile(dir / "SPLIT001.OUT", "old piece\r\n");
        const Before before = Look(dir);
        StandardInputFifo input(top.path() / "KEYS");
        Launch launch = LaunchIn(dir, {"--stdin", input.path.string(), "--keys", c.keys, c.tail});
        launch.meanwhile = [&](pid_t pid) {
            if (input.Connect() && WaitFor([&] { return BlockedIn(pid, SYS_read); })) ::kill(pid, c.signalNumber);
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 128 + c.signalNumber);
        ExpectOnlyMade(dir, before, {});
        if (c.firstPieceThere) {
            EXPECT_EQ(ReadFile(dir / "SPLIT001.OUT"), "old piece\r\n");
        }
    }
}

// ---- standard input and output ----

TEST(FaultSuite, StandardInputAtItsEndDuringEachPromptIsError62) {
    struct Case {
        const char* what;
        const char* tail;
        const char* keys;
        bool firstPieceThere;
        const char* module;  // the code position's module number
    };
    const Case cases[] = {
        {"the collision menu", "in.txt//30", "", true, "0005"},
        {"the new-name prompt", "in.txt//30", "1", true, "0005"},
        {"the deletion question", "in.txt//30", "2", true, "0005"},
        {"the prompt of a base too long", "in.txt/toolong/30", "", false, "0005"},
        {"the line-count prompt", "in.txt//5", "", false, "0006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", Lines(1, 100));
        if (c.firstPieceThere) WriteFile(dir.path() / "SPLIT001.OUT", "old piece\r\n");
        const Before before = Look(dir.path());
        Launch launch = LaunchIn(dir.path(), {"--stdin", "/dev/null", "--keys", c.keys, c.tail});
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 62, std::string("Input past end of file in module LINECHOP at address ") + c.module + ":");
        ExpectOnlyMade(dir.path(), before, {});
        if (c.firstPieceThere) {
            EXPECT_EQ(ReadFile(dir.path() / "SPLIT001.OUT"), "old piece\r\n");
        }
    }
}

constexpr int kStreamLines = 50000;  // a stream far longer than a pipe holds

TEST(FaultSuite, BrokenStreamEndsTheRunInOrder) {
    ScratchDir top;
    const fs::path dir = top.path() / "WORK";
    fs::create_directory(dir);
    WriteFile(dir / "IN.TXT", Lines(1, kStreamLines));
    const Before before = Look(dir);
    const fs::path stream = top.path() / "STREAM";
    ASSERT_EQ(::mkfifo(stream.c_str(), 0644), 0);
    Launch launch = LaunchIn(dir, {"--stdout", stream.string(), "in.txt//300"});
    launch.meanwhile = [&](pid_t) {
        // The reader takes the stream up to the first piece's name, then goes.
        int reader = ::open(stream.c_str(), O_RDONLY | O_NONBLOCK);
        std::string seen;
        WaitFor([&] {
            char buffer[4096];
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                ssize_t n = ::read(reader, buffer, sizeof buffer);
                if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
            }
            return seen.find("Creating File") != std::string::npos;
        });
        ::close(reader);
    };
    CountFault();
    const Outcome o = RunProgram(launch);
    // Ended as on a terminating signal: files closed with what they held.
    ExpectEnd(o, 128 + SIGPIPE);
    std::vector<std::string> pieces = PiecesIn(dir);
    EXPECT_GE(WholeLinesKept(pieces, 300), 0) << "a piece does not end with a whole line";
    EXPECT_LT(pieces.size(), ExpectedPieces(kStreamLines, 300).size());
    ExpectOnlyMade(dir, before, NamesOf(pieces.size()));
}

TEST(FaultSuite, StreamNobodyReadsDoesNotOutlastASignal) {
    ScratchDir top;
    const fs::path dir = top.path() / "WORK";
    fs::create_directory(dir);
    WriteFile(dir / "IN.TXT", Lines(1, kStreamLines));
    const Before before = Look(dir);
    const fs::path stream = top.path() / "STREAM";
    ASSERT_EQ(::mkfifo(stream.c_str(), 0644), 0);
    int reader = ::open(stream.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
    ASSERT_GE(reader, 0);
    Launch launch = LaunchIn(dir, {"--stdout", stream.string(), "in.txt//300"});
    launch.meanwhile = [&](pid_t pid) {
        int held = 0;
        if (WaitFor([&] { return BlockedIn(pid, SYS_write) && ::ioctl(reader, FIONREAD, &held) == 0 && held > 0; }))
            ::kill(pid, SIGTERM);
    };
    CountFault();
    const Outcome o = RunProgram(launch);
    ::close(reader);
    ExpectEnd(o, 128 + SIGTERM);
    std::vector<std::string> pieces = PiecesIn(dir);
    EXPECT_GE(WholeLinesKept(pieces, 300), 0) << "a piece does not end with a whole line";
    ExpectOnlyMade(dir, before, NamesOf(pieces.size()));
}

// Standard input and output closed: no piece may take their numbers and
// receive the console's stream.
TEST(FaultSuite, ClosedStandardHandlesAreNotGivenToPieces) {
    ScratchDir dir;
    WriteFile(dir.path() / "IN.TXT", Lines(1, 100));
    const Before before = Look(dir.path());
    Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
    launch.realProgram = true;  // the terminal host, with its splash of ten seconds
    launch.closeStandardInput = true;
    launch.closeStandardOutput = true;
    CountFault();
    const Outcome o = RunProgram(launch);
    ExpectEnd(o, 0);
    EXPECT_EQ(PiecesIn(dir.path()), ExpectedPieces(100, 30));
    ExpectOnlyMade(dir.path(), before, NamesOf(4));
}

}  // namespace
}  // namespace linechop::fault
