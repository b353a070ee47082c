// Faults in the way of the engine that writes the pieces: inputs of any pace
// (a FIFO fed a line at a time, a slow process substitution, a FIFO whose
// writer comes late, endless zero bytes), limits the process runs under
// (address space, open files, a memory cgroup, inodes), a directory that
// changes under the run (a name that flickers, the directory renamed, the
// input linked over a piece's name), and where the writer threads run.
// Every case runs written synchronously and with writer threads, and the two
// must end alike: screen, report, status and files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault/fault_harness.h"
#include "support/scenario.h"

namespace linechop::fault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Inputs large enough for the writers to start and to keep them busy:
// 900000 numbered lines (12.6 MB) in 450 pieces of 2000 lines.
constexpr int kManyLines = 900000;
constexpr int kManyPieceLines = 2000;
constexpr int kManyPieces = kManyLines / kManyPieceLines;

// What a run left: how it ended, the pieces, every entry, and whether the
// input is as it was.
struct Left {
    Outcome outcome;
    std::vector<std::string> pieces, listing;
    bool inputKept = true;
};

Left LeftIn(const fs::path& directory, Outcome outcome, const std::string& input) {
    Left left;
    left.outcome = std::move(outcome);
    left.pieces = PiecesIn(directory);
    left.listing = Listing(directory);
    left.inputKept = input.empty() || ReadFile(directory / "IN.TXT") == input;
    return left;
}

// The run with writer threads ended as the one written synchronously: the
// same status, screen and stream, the same pieces and entries, the input
// kept; and neither hung nor ended by a signal.
void ExpectSameEnd(const Left& synchronous, const Left& threaded) {
    ASSERT_FALSE(synchronous.outcome.hung) << Show(synchronous.outcome);
    ASSERT_FALSE(threaded.outcome.hung) << Show(threaded.outcome);
    EXPECT_TRUE(synchronous.outcome.exited) << Show(synchronous.outcome);
    EXPECT_TRUE(threaded.outcome.exited) << Show(threaded.outcome);
    EXPECT_EQ(threaded.outcome.status, synchronous.outcome.status) << Show(threaded.outcome);
    EXPECT_EQ(threaded.outcome.output, synchronous.outcome.output);
    EXPECT_EQ(Difference(threaded.pieces, synchronous.pieces), "");
    EXPECT_EQ(threaded.listing, synchronous.listing);
    EXPECT_TRUE(synchronous.inputKept && threaded.inputKept) << "the input changed";
}

// The writer counts each case runs with: none, three asked for, and the
// program's own choice.
constexpr int kThreadedWriters[] = {3, -1};

// ---- inputs of any pace ----

// SIGPIPE ignored while it lives: a writer whose reader went gets EPIPE.
struct NoBrokenPipeSignal {
    void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~NoBrokenPipeSignal() { std::signal(SIGPIPE, before); }
};

// Opens a FIFO for writing once a reader has it open (false when none came).
bool OpenOnceRead(const fs::path& fifo, int& writer) {
    return WaitFor([&] {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0 && ::fcntl(writer, F_SETFL, 0) == 0;
    });
}

// Writes the lines to a descriptor one line per write, a millisecond apart,
// then closes it.
std::thread FeedSlowly(int descriptor, int lines) {
    return std::thread([descriptor, lines] {
        for (int n = 1; n <= lines; ++n) {
            const std::string line = Lines(n, 1);
            if (::write(descriptor, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(descriptor);
    });
}

// A FIFO fed one line per write, the writer there before the run opens it or
// coming after: every line is in the pieces, in constant memory, however
// many reads it takes.
TEST(FaultSuite, FifoFedALineAtATimeIsSplitWhole) {
    constexpr int kSent = 1500;
    const NoBrokenPipeSignal noSignal;
    for (bool writerFirst : {true, false}) {
        for (int writers : {0, 3}) {
            SCOPED_TRACE(std::string(writerFirst ? "writer first" : "writer later") + ", writers " +
                         std::to_string(writers));
            ScratchDir dir;
            const fs::path fifo = dir.path() / "IN.TXT";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
            int writer = writerFirst ? ::open(fifo.c_str(), O_RDWR) : -1;  // a writer before any reader
            std::thread feeding;
            if (writerFirst) feeding = FeedSlowly(writer, kSent);
            Launch launch = LaunchIn(dir.path(), {"in.txt//9999"});
            launch.writers = writers;
            launch.meanwhile = [&](pid_t) {
                if (writerFirst) return;
                // Opens once the run holds its end: a writer that comes after the open.
                if (OpenOnceRead(fifo, writer)) feeding = FeedSlowly(writer, kSent);
            };
            CountFault();
            const Outcome o = RunProgram(launch);
            if (feeding.joinable()) feeding.join();
            ExpectEnd(o, 0, "  Finshed.... there were  1  files SPLIT out of IN.TXT.");
            EXPECT_EQ(Difference(PiecesIn(dir.path()), ExpectedPieces(kSent, 9999)), "");
        }
    }
}

// A slow command's output through process substitution, the way a Unix
// user splits a stream: linechop '\dev\fd\3/ab/100' 3< <(command).
TEST(FaultSuite, SlowProcessSubstitutionIsSplitWhole) {
    constexpr int kSent = 1200;
    const NoBrokenPipeSignal noSignal;
    for (int writers : {0, 3}) {
        SCOPED_TRACE(writers);
        ScratchDir dir;
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        std::thread feeding = FeedSlowly(pipe[1], kSent);
        Launch launch = LaunchIn(dir.path(), {"\\dev\\fd\\3/ab/100"});
        launch.writers = writers;
        launch.thirdDescriptor = pipe[0];
        CountFault();
        const Outcome o = RunProgram(launch);
        ::close(pipe[0]);
        feeding.join();
        ExpectEnd(o, 0, "  Finshed.... there were  12  files SPLIT out of \\DEV\\FD\\3.");
        EXPECT_EQ(Difference(PiecesIn(dir.path(), "AB"), ExpectedPieces(kSent, 100)), "");
    }
}

// A FIFO whose writer comes a second after the run opened it exists: the
// run waits for it as cat does, and splits what it sends.
TEST(FaultSuite, FifoWhoseWriterComesLaterIsWaitedFor) {
    ScratchDir dir;
    const fs::path fifo = dir.path() / "IN.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const Before before = Look(dir.path());
    Launch launch = LaunchIn(dir.path(), {"in.txt//100"});
    pid_t writer = -1;
    launch.meanwhile = [&](pid_t) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        writer = StartWriter(fifo, Lines(1, 500));
    };
    CountFault();
    const Outcome o = RunProgram(launch);
    int status = 0;
    if (writer > 0) ::waitpid(writer, &status, 0);
    ExpectEnd(o, 0, "  Finshed.... there were  5  files SPLIT out of IN.TXT.");
    EXPECT_EQ(Difference(PiecesIn(dir.path()), ExpectedPieces(500, 100)), "");
    ExpectOnlyMade(dir.path(), before, NamesOf(5));
}

// While it waits for a FIFO's writer, a terminating signal ends the run at
// once, and nothing is made.
TEST(FaultSuite, SignalWhileWaitingForTheFifosWriter) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        ScratchDir dir;
        const fs::path fifo = dir.path() / "IN.TXT";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const Before before = Look(dir.path());
        Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
        launch.secondsAllowed = 10;
        launch.meanwhile = [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            ::kill(pid, signalNumber);
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 128 + signalNumber);
        ExpectOnlyMade(dir.path(), before, {});
    }
}

// A line that never ends (zero bytes, which the rules drop, without end; a
// FIFO that sent part of a line and nothing more): a terminating signal
// still ends the run at once, and the pieces hold whole lines only.
TEST(FaultSuite, SignalEndsARunWhoseLineNeverEnds) {
    {
        SCOPED_TRACE("/dev/zero");
        ScratchDir dir;
        Launch launch = LaunchIn(dir.path(), {"\\dev\\zero/ab/100"});
        launch.secondsAllowed = 10;
        launch.meanwhile = [&](pid_t pid) {
            if (WaitFor([&] { return fs::exists(dir.path() / "AB001.OUT"); })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(pid, SIGTERM);
            }
        };
        CountFault();
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 128 + SIGTERM);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(PiecesIn(dir.path(), "AB"), std::vector<std::string>{""});
    }
    {
        SCOPED_TRACE("a FIFO that sent part of a line");
        ScratchDir dir;
        const fs::path fifo = dir.path() / "IN.TXT";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const int holder = ::open(fifo.c_str(), O_RDWR);
        ASSERT_GE(holder, 0);
        const std::string sent = Lines(1, 40) + "LINE 00000";
        ASSERT_EQ(::write(holder, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        Launch launch = LaunchIn(dir.path(), {"in.txt//30"});
        launch.meanwhile = [&](pid_t pid) {
            if (WaitFor([&] { return fs::exists(dir.path() / "SPLIT002.OUT"); })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(pid, SIGTERM);
            }
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        ::close(holder);
        ExpectEnd(o, 128 + SIGTERM);
        EXPECT_EQ(Difference(PiecesIn(dir.path()), ExpectedPieces(40, 30)), "");
    }
}

// ---- the end of the input ----

// A stray Ctrl-Z ends a regular input with bytes still after it: one line
// on standard error says where (the bytes before it, the line it stands
// on) and how many bytes the pieces lack; the screen, the stream and the
// pieces are those of the same input that ends at that Ctrl-Z, which
// writes no such line.  Written synchronously and with writer threads.
TEST(FaultSuite, ACtrlZWithBytesAfterItIsNotedOnStandardError) {
    struct Case {
        const char* what;
        std::string before, after;  // the input: before, a Ctrl-Z, after
        int writers;
        std::string note;
    };
    auto note = [](const std::string& offset, const std::string& line, const std::string& bytes) {
        return "linechop: a Ctrl-Z (0x1A) at byte offset " + offset + ", line " + line + ", ended the input: the " +
               bytes + " after it " + (bytes == "1 byte" ? "is" : "are") + " not in the pieces\n";
    };
    const Case cases[] = {
        {"between lines", Lines(1, 70), Lines(71, 30), 0, note("980", "71", "420 bytes")},
        {"within a line", Lines(1, 70) + "LINE", "0000071\r\n", 0, note("984", "71", "9 bytes")},
        {"after a carriage return alone", Lines(1, 69) + "LINE 0000070\r", "x", 0, note("979", "71", "1 byte")},
        {"first of all", "", Lines(1, 3), 0, note("0", "1", "42 bytes")},
        {"after writers ran", Lines(1, kManyLines), Lines(1, 1000), 3,
         note(std::to_string(kManyLines * kLineBytes), std::to_string(kManyLines + 1), "14000 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lineCount = c.writers > 0 ? std::to_string(kManyPieceLines) : "30";
        std::vector<Outcome> outcomes;
        std::vector<std::vector<std::string>> pieces;
        for (const std::string& after : {c.after, std::string()}) {
            ScratchDir dir;
            WriteFile(dir.path() / "IN.TXT", c.before + "\x1A" + after);
            Launch launch = LaunchIn(dir.path(), {"in.txt/ab/" + lineCount});
            launch.writers = c.writers;
            launch.environment.emplace_back("LINECHOP_BLOCK_SIZE", "0");
            CountFault();
            outcomes.push_back(RunProgram(launch));
            pieces.push_back(PiecesIn(dir.path(), "AB"));
        }
        const Outcome& noted = outcomes[0];
        ExpectEnd(noted, 0);
        EXPECT_EQ(noted.errors, c.note);
        EXPECT_EQ(outcomes[1].errors, "") << "nothing after the Ctrl-Z";
        EXPECT_EQ(noted.output, outcomes[1].output) << "the screen is not that of the input cut at the Ctrl-Z";
        EXPECT_EQ(Difference(pieces[0], pieces[1]), "");
        if (c.writers > 0) {
            EXPECT_GT(noted.mostThreads, 1) << "no writer thread ran";
        }
    }
}

// ---- limits: with writer threads the run ends as written synchronously ----

// Runs the same case written synchronously and with each writer count, all
// at once, each in a directory of its own below top; the outcomes in that
// order.  prepare makes a case's directory and returns the launch for it.
std::vector<Left> RunEachWay(const fs::path& top, const std::string& input,
                             const std::function<Launch(const fs::path&, int writers)>& prepare) {
    std::vector<int> counts = {0};
    counts.insert(counts.end(), std::begin(kThreadedWriters), std::end(kThreadedWriters));
    std::vector<Launch> launches;
    std::vector<fs::path> directories;
    for (int writers : counts) {
        directories.push_back(top / ("writers" + std::to_string(writers)));
        fs::create_directories(directories.back());
        WriteFile(directories.back() / "IN.TXT", input);
        launches.push_back(prepare(directories.back(), writers));
        launches.back().writers = writers;
        // The blocks of a real run: the pool's memory is what the limits are about.
        launches.back().environment.emplace_back("LINECHOP_BLOCK_SIZE", "0");
    }
    CountFault();
    const std::vector<Outcome> outcomes = RunPrograms(launches);
    std::vector<Left> left;
    for (std::size_t k = 0; k < outcomes.size(); ++k) left.push_back(LeftIn(directories[k], outcomes[k], input));
    return left;
}

// Under a limit on the address space (ulimit -v), from where the run fits
// written synchronously to where everything fits: the writers never wait
// for what cannot come, and never end the run otherwise than written
// synchronously (no deadlock, no exception, no signal).
TEST(FaultSuite, AddressSpaceLimitsEndAsWrittenSynchronously) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
    const std::string input = Lines(1, kManyLines);
    bool threadsSeen = false;
    for (long kilobytes :
         {16384L, 20480L, 24576L, 28672L, 30000L, 32768L, 36864L, 38000L, 40960L, 46000L, 49152L, 131072L}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KiB");
        ScratchDir top;
        const std::vector<Left> left = RunEachWay(top.path(), input, [&](const fs::path& d, int) {
            Launch launch = LaunchIn(d, {"in.txt//" + std::to_string(kManyPieceLines)});
            launch.addressSpaceLimit = kilobytes * 1024;
            launch.secondsAllowed = 60;
            return launch;
        });
        for (std::size_t k = 1; k < left.size(); ++k) {
            ExpectSameEnd(left[0], left[k]);
            threadsSeen = threadsSeen || left[k].outcome.mostThreads > 1;
        }
    }
    EXPECT_TRUE(threadsSeen) << "no run had writer threads";
}

// Under a low limit of open files (ulimit -n): the writers keep to what is
// left, and the run ends as written synchronously.
TEST(FaultSuite, OpenFileLimitsEndAsWrittenSynchronously) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors the limit takes";
#endif
    const std::string input = Lines(1, kManyLines);
    bool threadsSeen = false;
    for (int limit : {7, 8, 10, 12, 16, 20, 24, 32, 36, 42, 64, 1024}) {
        SCOPED_TRACE(std::to_string(limit) + " open files");
        ScratchDir top;
        const std::vector<Left> left = RunEachWay(top.path(), input, [&](const fs::path& d, int) {
            Launch launch = LaunchIn(d, {"in.txt//" + std::to_string(kManyPieceLines)});
            launch.openFileLimit = limit;
            return launch;
        });
        for (std::size_t k = 1; k < left.size(); ++k) {
            ExpectSameEnd(left[0], left[k]);
            threadsSeen = threadsSeen || left[k].outcome.mostThreads > 1;
        }
        if (limit >= 16) {
            EXPECT_EQ(left[0].outcome.status, 0) << Show(left[0].outcome);
        }
    }
    EXPECT_TRUE(threadsSeen) << "no run had writer threads";
}

// The memory cgroup the test process is in, as a directory of the cgroup
// file system, and the names of its limit file: empty when none is to be had.
struct MemoryCgroup {
    fs::path directory;
    std::string limitFile;
};

MemoryCgroup OwnMemoryCgroup() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, v1Path, v2Path;
    while (std::getline(cgroups, line)) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers == "memory") v1Path = path;
        if (line.compare(0, 3, "0::") == 0) v2Path = path;
    }
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, field;
        fields >> id >> parent >> device >> root >> point >> options;
        while (fields >> field && field != "-") {}
        std::string type, source, superOptions;
        fields >> type >> source >> superOptions;
        if (type == "cgroup" && !v1Path.empty() && ("," + superOptions + ",").find(",memory,") != std::string::npos &&
            fs::exists(fs::path(point + v1Path) / "memory.limit_in_bytes"))
            return {point + v1Path, "memory.limit_in_bytes"};
        if (type == "cgroup2" && !v2Path.empty() && fs::exists(fs::path(point + v2Path) / "memory.max"))
            return {point + v2Path, "memory.max"};
    }
    return {};
}

// A memory cgroup of a few MiB below the test's own, for the runs; removed
// when it goes.
struct SmallCgroup {
    fs::path directory;
    SmallCgroup(const MemoryCgroup& own, long bytes) {
        const fs::path made = own.directory / ("linechop-test-" + std::to_string(::getpid()));
        std::error_code error;
        if (!fs::create_directory(made, error)) return;
        std::ofstream limit(made / own.limitFile);
        limit << bytes << "\n";
        limit.close();
        if (limit) directory = made;
        else ::rmdir(made.c_str());
    }
    ~SmallCgroup() {
        if (!directory.empty()) ::rmdir(directory.c_str());
    }
};

// In a memory cgroup of a few MiB the pool, the writers and their files
// are sized to what is left: the run is never ended by the kernel's
// out-of-memory killer where the run written synchronously completes.
TEST(FaultSuite, SmallMemoryCgroupsEndAsWrittenSynchronously) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory is larger than these cgroups";
#endif
    const MemoryCgroup own = OwnMemoryCgroup();
    if (own.directory.empty() || ::geteuid() != 0) GTEST_SKIP() << "no memory cgroup can be made here";
    const std::string input = Lines(1, kManyLines);
    for (long mebibytes : {4L, 6L, 8L, 16L}) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        ScratchDir top;
        std::vector<std::unique_ptr<SmallCgroup>> groups;
        const std::vector<Left> left = RunEachWay(top.path(), input, [&](const fs::path& d, int writers) {
            groups.push_back(std::make_unique<SmallCgroup>(own, mebibytes << 20));
            Launch launch = LaunchIn(d, {"in.txt//" + std::to_string(kManyPieceLines)});
            launch.memoryCgroup = groups.back()->directory.string();
            launch.secondsAllowed = 120;
            (void)writers;
            return launch;
        });
        if (groups.front()->directory.empty()) GTEST_SKIP() << "no memory cgroup can be made here";
        if (!left[0].outcome.exited) {
            // The kernel ended even the run written synchronously: the limit is below what any run needs.
            std::printf("%ld MiB: the run written synchronously does not fit; not compared\n", mebibytes);
            continue;
        }
        for (std::size_t k = 1; k < left.size(); ++k) ExpectSameEnd(left[0], left[k]);
    }
}

// Inodes running out (a tmpfs of few, one for each run): the writers'
// files for later pieces never take an inode an earlier piece would have had.
TEST(FaultSuite, InodesRunningOutEndAsWrittenSynchronously) {
    const std::string input = Lines(1, kManyLines);
    std::vector<Left> left;
    for (int writers : {0, 3, -1}) {
        ScratchDir dir;
        const SmallDisk small(dir.path() / "DISK", "nr_inodes=60,size=64m");
        if (!small.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
        WriteFile(small.where / "IN.TXT", input);
        Launch launch = LaunchIn(small.where, {"in.txt//" + std::to_string(kManyPieceLines)});
        launch.writers = writers;
        launch.environment.emplace_back("LINECHOP_BLOCK_SIZE", "0");
        CountFault();
        left.push_back(LeftIn(small.where, RunProgram(launch), input));
    }
    EXPECT_EQ(left[0].outcome.status, 67) << Show(left[0].outcome);
    for (std::size_t k = 1; k < left.size(); ++k) ExpectSameEnd(left[0], left[k]);
}

// A btrfs file system of its own, on a loop device, mounted in the test
// process's own mount namespace with quotas on; each subvolume gets a
// limit of its own.  `why` says what was missing where it cannot be made.
struct QuotaDisk {
    fs::path where;
    bool mounted = false;
    std::string why;
    explicit QuotaDisk(const fs::path& top) : where(top / "DISK") {
        const fs::path image = top / "disk.img";
        if (::geteuid() != 0) {
            why = "a quota needs the superuser";
            return;
        }
        if (std::system("command -v mkfs.btrfs >/dev/null 2>&1 && command -v btrfs >/dev/null 2>&1") != 0) {
            why = "btrfs-progs is not installed";
            return;
        }
        fs::create_directory(where);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = "no mount namespace of its own";
            return;
        }
        const std::string made = "truncate -s 256M '" + image.string() + "' && mkfs.btrfs -q -f '" + image.string() +
                                 "' && mount -o loop '" + image.string() + "' '" + where.string() + "'";
        mounted = std::system(("(" + made + ") >/dev/null 2>&1").c_str()) == 0;
        if (!mounted) {
            why = "no btrfs can be mounted here";
            return;
        }
        if (std::system(("btrfs quota enable '" + where.string() + "' >/dev/null 2>&1").c_str()) != 0)
            why = "btrfs quotas cannot be turned on here";
    }
    ~QuotaDisk() {
        if (mounted) ::umount2(where.c_str(), MNT_DETACH);
    }
    // A subvolume of that name whose data may take at most `bytes`.
    bool Subvolume(const std::string& name, long bytes) const {
        const std::string path = "'" + (where / name).string() + "'";
        return std::system(("(btrfs subvolume create " + path + " && btrfs qgroup limit " + std::to_string(bytes) +
                            " " + path + ") >/dev/null 2>&1")
                               .c_str()) == 0;
    }
};

// A quota the file system keeps and statvfs does not show (a btrfs qgroup
// limit on the subvolume the pieces go to): what the writers make ahead of
// the pieces before it takes room those would have had, so when the room
// runs out the run goes back to the first piece not written whole and
// writes from there synchronously.  Each way, the run ends where writing
// synchronously ends: the same status, screen, pieces and entries.
TEST(FaultSuite, AQuotaEndsAsWrittenSynchronously) {
    struct Case {
        int lineCount;
        long quota;
    };
    // The room runs out as a piece is made (67), and within a piece (61).
    const Case cases[] = {{kManyPieceLines, 6L << 20}, {9999, 3L << 20}};
    ScratchDir top;
    const QuotaDisk disk(top.path());
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    const std::string input = Lines(1, kManyLines);
    WriteFile(top.path() / "IN.TXT", input);
    bool threadsSeen = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lineCount) + " lines a piece, a quota of " + std::to_string(c.quota) + " bytes");
        std::vector<int> counts = {0};
        counts.insert(counts.end(), std::begin(kThreadedWriters), std::end(kThreadedWriters));
        std::vector<Launch> launches;
        std::vector<fs::path> directories;
        for (int writers : counts) {
            const std::string name = std::to_string(c.lineCount) + "-" + std::to_string(writers);
            ASSERT_TRUE(disk.Subvolume(name, c.quota));
            directories.push_back(disk.where / name);
            // The input lies outside the subvolume: only the pieces take its room.
            Launch launch = LaunchIn(directories.back(), {"..\\..\\in.txt//" + std::to_string(c.lineCount)});
            launch.writers = writers;
            launch.environment.emplace_back("LINECHOP_BLOCK_SIZE", "0");
            launch.secondsAllowed = 60;
            launches.push_back(launch);
        }
        CountFault();
        // One after another, the file system's reservations settled before
        // each: runs side by side on one btrfs see the room a commit of the
        // other's gives back at moments of their own.
        const auto settle = [&] {
            if (const int handle = ::open(disk.where.c_str(), O_RDONLY | O_DIRECTORY); handle >= 0) {
                ::syncfs(handle);
                ::close(handle);
            }
        };
        std::vector<Outcome> outcomes;
        for (const Launch& launch : launches) {
            settle();
            outcomes.push_back(RunProgram(launch));
        }
        std::vector<Left> left;
        for (std::size_t k = 0; k < outcomes.size(); ++k) left.push_back(LeftIn(directories[k], outcomes[k], ""));
        EXPECT_TRUE(left[0].outcome.status == 61 || left[0].outcome.status == 67) << Show(left[0].outcome);
        for (std::size_t k = 1; k < left.size(); ++k) {
            // btrfs may count the room of the files a run dropped some time
            // after syncfs returns (their last references go in the
            // background): on a loaded machine a run with writers then finds
            // the quota full some pieces early.  Such a run is made once more,
            // in a subvolume of its own, a second after the last.
            if (left[k].pieces.size() < left[0].pieces.size()) {
                const fs::path again = directories[k].string() + "-again";
                ASSERT_TRUE(disk.Subvolume(again.filename().string(), c.quota));
                Launch launch = LaunchIn(again, launches[k].arguments);
                launch.writers = launches[k].writers;
                launch.environment = launches[k].environment;
                launch.secondsAllowed = launches[k].secondsAllowed;
                settle();
                std::this_thread::sleep_for(std::chrono::seconds(1));
                left[k] = LeftIn(again, RunProgram(launch), "");
            }
            ExpectSameEnd(left[0], left[k]);
            threadsSeen = threadsSeen || left[k].outcome.mostThreads > 1;
        }
    }
    EXPECT_TRUE(ReadFile(top.path() / "IN.TXT") == input) << "the input changed";
    EXPECT_TRUE(threadsSeen) << "no run had writer threads";
}

// Old files of later pieces' names, one in other letters, there from the
// start: each piece replaces its file, with writers as written
// synchronously, and the writers go on after them.
TEST(FaultSuite, OldFilesOfLaterPiecesAreReplacedAsWrittenSynchronously) {
    const std::string input = Lines(1, kManyLines);
    ScratchDir top;
    const std::vector<Left> left = RunEachWay(top.path(), input, [&](const fs::path& d, int) {
        WriteFile(d / "SPLIT050.OUT", "an old piece\r\n");
        WriteFile(d / "split100.out", "another\r\n");
        return LaunchIn(d, {"in.txt//" + std::to_string(kManyPieceLines)});
    });
    EXPECT_EQ(left[0].outcome.status, 0) << Show(left[0].outcome);
    bool threadsSeen = false;
    for (std::size_t k = 1; k < left.size(); ++k) {
        ExpectSameEnd(left[0], left[k]);
        threadsSeen = threadsSeen || left[k].outcome.mostThreads > 1;
    }
    EXPECT_TRUE(threadsSeen) << "no run had writer threads";
}

// ---- the directory changes under the run ----

// Stops the run once piece `piece` is there, changes something, and lets
// it go on; true when it was stopped before the last piece.
bool ChangeAtPiece(pid_t pid, const fs::path& directory, int piece, const std::function<void()>& change,
                   const std::string& base = "SPLIT") {
    if (!WaitFor([&] { return fs::exists(directory / PieceName(base, piece)); })) return false;
    ::kill(pid, SIGSTOP);
    const bool stopped = WaitFor([&] { return StoppedOrOver(pid); }, 5000);
    const bool early = stopped && !fs::exists(directory / PieceName(base, kManyPieces));
    change();
    ::kill(pid, SIGCONT);
    return early;
}

// Another process makes a file named like a later piece, in other letters,
// and removes it again, over and over: the run ends as written
// synchronously does, with every piece it reports whole (the one the other
// process removed may be gone).
TEST(FaultSuite, ANameThatFlickersEndsAsWrittenSynchronously) {
    const std::string input = Lines(1, kManyLines);
    for (int writers : {0, 3, -1}) {
        SCOPED_TRACE(writers);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", input);
        Launch launch = LaunchIn(dir.path(), {"in.txt//" + std::to_string(kManyPieceLines)});
        launch.writers = writers;
        std::atomic<bool> over{false};
        std::thread flicker;
        launch.meanwhile = [&](pid_t pid) {
            flicker = std::thread([&] {
                const fs::path name = dir.path() / "split300.out";
                while (!over) {
                    WriteFile(name, "theirs\r\n");
                    ::unlink(name.c_str());
                }
            });
            while (!StoppedOrOver(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            over = true;
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        over = true;
        if (flicker.joinable()) flicker.join();
        ExpectEnd(o, 0, "  Finshed.... there were  450  files SPLIT out of IN.TXT.");
        const std::vector<std::string> whole = ExpectedPieces(kManyLines, kManyPieceLines);
        for (int n = 1; n <= kManyPieces; ++n) {
            const fs::path piece = dir.path() / PieceName("SPLIT", n);
            if (n == 300 && !fs::exists(piece)) continue;
            const std::string got = ReadFile(piece);
            EXPECT_TRUE(got == whole[static_cast<std::size_t>(n - 1)])
                << "piece " << n << ": " << got.size() << " bytes, " << (fs::exists(piece) ? "there" : "missing")
                << ", begins " << got.substr(0, 14);
        }
        EXPECT_TRUE(ReadFile(dir.path() / "IN.TXT") == input) << "the input changed";
    }
}

// The output directory renamed while the run writes in it, and a new one
// made at the old path: every piece goes to the directory the run began in,
// under its new name, and the run succeeds.
TEST(FaultSuite, TheDirectoryRenamedDuringTheRunKeepsThePieces) {
    const std::string input = Lines(1, kManyLines);
    for (bool another : {false, true}) {
        for (int writers : {0, 3}) {
            SCOPED_TRACE(std::string(another ? "a new directory at the old path" : "renamed") + ", writers " +
                         std::to_string(writers));
            ScratchDir top;
            const fs::path out = top.path() / "OUT", moved = top.path() / "MOVED";
            fs::create_directory(out);
            WriteFile(top.path() / "IN.TXT", input);
            Launch launch = LaunchIn(top.path(), {"in.txt/out\\s/" + std::to_string(kManyPieceLines)});
            launch.writers = writers;
            launch.meanwhile = [&](pid_t pid) {
                ChangeAtPiece(
                    pid, out, 3,
                    [&] {
                        fs::rename(out, moved);
                        if (another) fs::create_directory(out);
                    },
                    "S");
            };
            CountFault();
            const Outcome o = RunProgram(launch);
            ExpectEnd(o, 0, "  Finshed.... there were  450  files SPLIT out of IN.TXT.");
            EXPECT_EQ(Difference(PiecesIn(moved, "S"), ExpectedPieces(kManyLines, kManyPieceLines)), "");
            if (another) {
                EXPECT_EQ(Listing(out), std::vector<std::string>{});
            }
        }
    }
}

// The directory is found by the first piece's name and held from then on:
// renamed after the first piece, with a new directory made at the old path,
// it still gets every piece.  The input is a FIFO that stops between the
// first piece and the second while the directory moves.
TEST(FaultSuite, TheDirectoryRenamedAfterTheFirstPieceKeepsThePieces) {
    const NoBrokenPipeSignal noSignal;
    ScratchDir top;
    const fs::path out = top.path() / "OUT", moved = top.path() / "MOVED", fifo = top.path() / "IN.TXT";
    fs::create_directory(out);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    Launch launch = LaunchIn(top.path(), {"in.txt/out\\s/30"});
    bool firstSeen = false;
    launch.meanwhile = [&](pid_t) {
        int writer = -1;
        if (!OpenOnceRead(fifo, writer)) return;
        const std::string first = Lines(1, 30), rest = Lines(31, 45);
        if (::write(writer, first.data(), first.size()) == static_cast<ssize_t>(first.size()))
            firstSeen = WaitFor([&] {
                std::error_code error;
                return fs::file_size(out / "S001.OUT", error) == first.size();
            });
        fs::rename(out, moved);
        fs::create_directory(out);
        if (::write(writer, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) firstSeen = false;
        ::close(writer);
    };
    CountFault();
    const Outcome o = RunProgram(launch);
    ASSERT_TRUE(firstSeen) << Show(o);
    ExpectEnd(o, 0, "  Finshed.... there were  3  files SPLIT out of IN.TXT.");
    EXPECT_EQ(Difference(PiecesIn(moved, "S"), ExpectedPieces(75, 30)), "");
    EXPECT_EQ(Listing(out), std::vector<std::string>{});
}

// A directory that may be written and searched but not read: the pieces'
// directory cannot be listed, and every piece is opened by its name as the
// file layer opens it.
TEST(FaultSuite, ADirectoryThatMayNotBeReadGetsThePieces) {
    ScratchDir top;
    const fs::path out = top.path() / "OUT";
    fs::create_directory(out);
    WriteFile(top.path() / "IN.TXT", Lines(1, 100));
    fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(out, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec |
                             fs::perms::others_write | fs::perms::others_exec);
    Launch launch = LaunchIn(top.path(), {"in.txt/out\\s/30"});
    launch.unprivileged = true;
    CountFault();
    const Outcome o = RunProgram(launch);
    if (o.couldNotDrop || o.couldNotStart) GTEST_SKIP() << "cannot run the program as an unprivileged user";
    ExpectEnd(o, 0, "  Finshed.... there were  4  files SPLIT out of IN.TXT.");
    EXPECT_EQ(Difference(PiecesIn(out, "S"), ExpectedPieces(100, 30)), "");
}

// A file of a later piece's name comes while the run goes on; in the
// moment after the run looked at it, another process renames a hard link of
// the input over it.  The run finds the input behind the name and ends with
// "File already open" (55), the input untouched, as written synchronously.
TEST(FaultSuite, AnInputLinkedOverAPieceIsNeverWritten) {
    const std::string input = Lines(1, kManyLines);
    for (int writers : {0, 3}) {
        SCOPED_TRACE(writers);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", input);
        fs::create_hard_link(dir.path() / "IN.TXT", dir.path() / "IN.LNK");
        const fs::path mark = dir.path() / "LOOKED";
        Launch launch = LaunchIn(dir.path(), {"in.txt//" + std::to_string(kManyPieceLines)});
        launch.writers = writers;
        launch.fault = "stat:1:delay:SPLIT300.OUT";
        launch.environment = {{"LINECHOP_FAULT_MARK", mark.string()}};
        bool early = false;
        launch.meanwhile = [&](pid_t pid) {
            early = ChangeAtPiece(pid, dir.path(), 3, [&] { WriteFile(dir.path() / "SPLIT300.OUT", "old\r\n"); });
            if (WaitFor([&] { return fs::exists(mark); }))
                fs::rename(dir.path() / "IN.LNK", dir.path() / "SPLIT300.OUT");
        };
        CountFault();
        const Outcome o = RunProgram(launch);
        if (!early) GTEST_SKIP() << "the run was past piece 300 before the file came";
        ExpectEnd(o, 55, "File already open in module LINECHOP at address 0003:");
        EXPECT_TRUE(ReadFile(dir.path() / "IN.TXT") == input) << "the input was written";
        // The pieces before it, and the input's link in its place.
        std::vector<std::string> pieces = PiecesIn(dir.path());
        ASSERT_EQ(pieces.size(), 300u);
        EXPECT_TRUE(pieces.back() == input) << "the name is not the input's link";
        pieces.pop_back();
        EXPECT_EQ(Difference(pieces, ExpectedPieces(299 * kManyPieceLines, kManyPieceLines)), "");
    }
}

// ---- where the writers run ----

// Processes that keep processors busy, each on a processor of its own,
// until they go.
struct BusyProcessors {
    std::vector<pid_t> spinners;
    explicit BusyProcessors(const std::vector<int>& processors) {
        for (int cpu : processors) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                ::alarm(120);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) spinners.push_back(pid);
        }
    }
    ~BusyProcessors() {
        for (pid_t pid : spinners) ::kill(pid, SIGKILL);
        for (pid_t pid : spinners) ::waitpid(pid, nullptr, 0);
    }
};

// The processors the test may use, in order.
std::vector<int> UsableProcessors() {
    cpu_set_t usable;
    std::vector<int> processors;
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0) return processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &usable)) processors.push_back(cpu);
    return processors;
}

// The program's own choice of writers, on the processors a run may use: on
// one there are none; on two idle ones there are, whatever keeps the other
// processors of the machine busy.
TEST(FaultSuite, WritersRunWhereTheRunHasProcessorsOfItsOwn) {
    const std::vector<int> processors = UsableProcessors();
    if (processors.size() < 4) GTEST_SKIP() << "fewer than four processors";
    const std::string input = Lines(1, 2000000);
    struct Case {
        const char* what;
        int processors;
        bool othersBusy;
        bool writers;
    };
    const Case cases[] = {
        {"one processor", 1, false, false},
        {"two idle processors", 2, false, true},
        {"two idle processors, the others busy", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir.path() / "IN.TXT", input);
        const BusyProcessors busy(c.othersBusy ? std::vector<int>(processors.begin() + c.processors, processors.end())
                                               : std::vector<int>{});
        Launch launch = LaunchIn(dir.path(), {"in.txt//9999"});
        launch.writers = -1;
        launch.processors = c.processors;
        launch.fault = "page:0:none";  // the shim, for its sign that writers ran
        CountFault();
        const Outcome o = RunProgram(launch);
        ExpectEnd(o, 0, "  Finshed.... there were  201  files SPLIT out of IN.TXT.");
        EXPECT_EQ(o.mostThreads > 1, c.writers) << o.mostThreads << " threads";
    }
}

}  // namespace
}  // namespace linechop::fault
