/*
 * Runs the built program in forked children and turns what each one leaves behind into values a
 * test can check. A Launch goes to Start, which forks; StartChild sets up the child and execs;
 * Poll is then called until the run is over, and Finish decodes the wait status, reads the
 * captured output and closes the descriptors. A Running carries the state between those steps. The
 * other half builds numbered lines whose content follows from their position, so expected pieces
 * can be computed and compared byte for byte, and compares directory listings taken before and
 * after a run.
 */
#include "fault/fault_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/helper_threads.h"
#include "support/build_programs.h"

namespace linechop::fault {
namespace {

namespace fs = std::filesystem;

// Used as the group id as well as the user id when StartChild drops root.
constexpr uid_t kNobody = 65534;
// StartChild leaves with these two statuses when its own set-up fails, and Finish maps them to
// couldNotDrop and couldNotStart. They share the program's exit status, so they must stay clear of
// the values it uses itself.
constexpr int kCannotDrop = 250;
constexpr int kExecFailed = 251;

int faultsTried = 0;

// The child writes through a copy of this descriptor and so shares its file offset, which stands
// after the last byte written. Without the seek the read would begin there and return nothing.
std::string Contents(int fd) {
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The file the shim makes beside the run's directory once one of its
// writer threads writes (polling /proc for threads misses the writers of a
// run of a few milliseconds on a loaded machine).
std::filesystem::path ThreadsMark(const Launch& launch) {
    // Beside the directory and not in it, so that the mark does not turn up in a Listing of the
    // run's directory: a run in scratch/a gets scratch/a.THREADS.
    return launch.directory.parent_path() / (launch.directory.filename().string() + ".THREADS");
}

// In the child, between fork and exec: the child's descriptors, user, limits
// and environment.  terminal: the pseudo-terminal's own end, or "".
[[noreturn]] void StartChild(const Launch& launch, int out, int err, const std::string& terminal) {
    ::setsid();  // no controlling terminal: key reads find none
    // The signal mask survives exec, so signals the test has blocked would stay blocked in the
    // program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    int null = ::open("/dev/null", O_RDWR);
    if (!terminal.empty()) {
        // The first terminal a session leader opens becomes its controlling one.
        out = ::open(terminal.c_str(), O_RDWR);
        // From here out is the terminal, and the memfd for standard output stays empty; Finish
        // takes the text from Running::shown instead.
        if (out < 0) ::_exit(kExecFailed);
    }
    if (launch.closeStandardInput) ::close(0);
    else ::dup2(null, 0);
    if (launch.closeStandardOutput) ::close(1);
    else ::dup2(out, 1);
    ::dup2(err, 2);
    // The standard handles are in place: descriptor 3 may be taken.
    if (launch.thirdDescriptor >= 0 && ::dup2(launch.thirdDescriptor, 3) != 3) ::_exit(kExecFailed);
    if (launch.thirdDescriptor >= 0 && ::fcntl(3, F_SETFD, 0) != 0) ::_exit(kExecFailed);  // dup2 onto itself keeps it
    // Closes what the test had open, together with the originals of the descriptors duplicated
    // above, so the program starts with only the standard ones and, if given, descriptor 3.
    for (int fd = launch.thirdDescriptor >= 0 ? 4 : 3; fd < 1024; ++fd) ::close(fd);
    // Writing "0" to cgroup.procs moves the writing process itself. It is done before root is
    // dropped, since the user nobody may have no right to join.
    if (!launch.memoryCgroup.empty()) {
        const std::string procs = launch.memoryCgroup + "/cgroup.procs";
        const int joined = ::open(procs.c_str(), O_WRONLY);
        if (joined < 0 || ::write(joined, "0\n", 2) != 2) ::_exit(kExecFailed);
        ::close(joined);
    }

    // Also before the change of user: the directory is entered with the rights of the test.
    if (::chdir(launch.directory.c_str()) != 0) ::_exit(kExecFailed);
    // Groups go first, then the group id, then the user id: once the user id is no longer root the
    // other two calls would be refused. When the test is not root the flag changes nothing and the
    // run keeps the current user.
    if (launch.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
    }
    if (launch.fileSizeLimit != 0) {
        // Soft and hard limit are set alike, so a program without privileges cannot raise it
        // again.
        rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kExecFailed);
    }
    if (launch.openFileLimit != 0) {
        rlimit limit{static_cast<rlim_t>(launch.openFileLimit), static_cast<rlim_t>(launch.openFileLimit)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(kExecFailed);
    }
    // The cases count the program's reads and writes in blocks of 64 KiB.
    ::setenv("LINECHOP_BLOCK_SIZE", "65536", 1);
    // And in the order the program gives them, unless a case asks otherwise.
    if (launch.writers >= 0) ::setenv("LINECHOP_WRITERS", std::to_string(launch.writers).c_str(), 1);
    else ::unsetenv("LINECHOP_WRITERS");
    // Writer threads asked for are used whatever the input's size.
    if (launch.writers > 0) ::setenv("LINECHOP_THREADS_FROM", "0", 1);
    else ::unsetenv("LINECHOP_THREADS_FROM");
    // A regular input is read through its mapping unless the case asks for read().
    if (!launch.input.empty()) ::setenv("LINECHOP_INPUT", launch.input.c_str(), 1);
    else ::unsetenv("LINECHOP_INPUT");
    // LINECHOP_FAULT_LINES gets what follows the last slash of the last argument: "A/100" gives
    // "100". With no slash rfind returns npos, npos + 1 wraps to 0, and the whole argument is
    // passed.
    if (!launch.fault.empty()) {
        ::setenv("LD_PRELOAD", LINECHOP_FAULT_SHIM, 1);
        ::setenv("LINECHOP_THREADS_MARK", ThreadsMark(launch).c_str(), 1);
        ::setenv("LINECHOP_FAULT", launch.fault.c_str(), 1);
        // The lines a piece holds: the last field of the command line.
        const std::string& tail = launch.arguments.empty() ? std::string() : launch.arguments.back();
        ::setenv("LINECHOP_FAULT_LINES", tail.substr(tail.rfind('/') + 1).c_str(), 1);
        // A sanitizer runtime wants to come first; the shim must come first.
        std::string asan = "verify_asan_link_order=0";
        // The caller's options are kept and ours comes after them, because the later of two
        // settings of one option wins.
        if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given) asan = std::string(given) + ":" + asan;
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }

    // After the settings above, so a case can override any of them; of two entries with one name
    // the last wins.
    for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);

    if (launch.processors > 0) {
        cpu_set_t usable, chosen;
        CPU_ZERO(&chosen);
        if (::sched_getaffinity(0, sizeof usable, &usable) != 0) ::_exit(kExecFailed);
        // Takes the lowest-numbered processors the test itself may use: with 2, 3 and 5 usable and
        // two asked for, the run gets 2 and 3. If fewer are usable than asked for, it gets them
        // all.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < launch.processors; ++cpu) {
            if (!CPU_ISSET(cpu, &usable)) continue;
            CPU_SET(cpu, &chosen);
            ++taken;
        }
        if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(kExecFailed);
    }

    const std::string program = std::string(LINECHOP_BINARY_DIR) + (launch.realProgram ? "/linechop" : "/linechop-sim");
    std::vector<std::string> command = testing::ProgramCommand(program);
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    // The pointers lead into the strings of command, which must not be changed or resized after
    // this.
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Last: nothing above may fail for want of it.
    if (launch.addressSpaceLimit != 0) {
        rlimit limit{static_cast<rlim_t>(launch.addressSpaceLimit), static_cast<rlim_t>(launch.addressSpaceLimit)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kExecFailed);
    }
    ::execv(argv[0], argv.data());
    ::_exit(kExecFailed);
}

// A child started and not yet waited for.
struct Running {
    // Stays -1 when Start gives up before the fork; Finish tells a run that never began by a
    // negative pid.
    pid_t pid = -1;
    int out = -1, err = -1;
    int terminal = -1;  // the test's end of the pseudo-terminal, or -1
    std::string shown;  // what the terminal was sent so far
    std::chrono::steady_clock::time_point deadline;
    bool hung = false;
    bool over = false;
    // The raw value from waitpid, to be taken apart with WIFEXITED and its relatives.
    int status = 0;
    int mostThreads = 0;
    std::filesystem::path threadsMark;  // made by the shim once a writer thread writes; empty: no shim
};

// The test's end of a new pseudo-terminal of 80 x 25, and the path of the
// child's end; -1 when none can be had.
int OpenTerminal(std::string& childEnd) {
    // O_NOCTTY keeps the terminal from becoming the test's own controlling one; it is meant for
    // the child's session.
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    char name[128];
    if (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 || ::ptsname_r(terminal, name, sizeof name) != 0) {
        ::close(terminal);
        return -1;
    }
    childEnd = name;
    // Opened only to set the window size before the child starts, so the program finds 25 rows of
    // 80 columns from its first look.
    const int child = ::open(name, O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (child >= 0) {
        ::ioctl(child, TIOCSWINSZ, &size);
        ::close(child);
    }
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    return terminal;
}

// Takes what the terminal holds (a child that writes to it must not wait on us).
void DrainTerminal(Running& r) {
    if (r.terminal < 0) return;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(r.terminal, buffer, sizeof buffer);
        // The descriptor is non-blocking, so this ends the loop both when nothing is waiting now
        // (EAGAIN) and when no process holds the child's end any more (EIO).
        if (n <= 0) return;
        r.shown.append(buffer, static_cast<std::size_t>(n));
    }
}

// On failure the result is already over and has a negative pid: Poll then returns at once, and
// Finish reports the failure and closes whatever was opened.
Running Start(const Launch& launch) {
    Running r;
    // A mark left from an earlier run in the same directory would count as a writer thread of this
    // one, since Finish goes by its mere existence.
    if (!launch.fault.empty()) {
        r.threadsMark = ThreadsMark(launch);
        std::error_code error;
        fs::remove(r.threadsMark, error);
    }
    // Files in memory and not pipes: the child cannot block on a full pipe, and nothing has to be
    // read until it is over.
    r.out = ::memfd_create("linechop-stdout", MFD_CLOEXEC);
    r.err = ::memfd_create("linechop-stderr", MFD_CLOEXEC);
    std::string terminal;
    if (launch.terminalOutput) r.terminal = OpenTerminal(terminal);
    if (r.out < 0 || r.err < 0 || (launch.terminalOutput && r.terminal < 0)) {
        r.over = true;
        return r;
    }
    std::fflush(nullptr);
    r.pid = ::fork();
    // StartChild does not return, so the lines below run in the test process alone.
    if (r.pid == 0) StartChild(launch, r.out, r.err, terminal);
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.secondsAllowed);
    if (r.pid < 0) r.over = true;
    return r;
}

}  // namespace

int ThreadsOf(pid_t pid) {
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    if (!fs::exists(tasks, error)) return 0;
    // The program's first thread is counted without a look at its name, the others only by the
    // helpers' name: a process with three helpers and one sanitizer thread gives 4. A thread that
    // ends before its comm is read is left out.
    int threads = 1;
    for (auto it = fs::directory_iterator(tasks, error); it != fs::directory_iterator(); it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kHelperThreadName) ++threads;
    }
    return threads;
}

namespace {

// True once the child is over (or was killed for taking too long).
bool Poll(Running& r) {
    // Once reaped, the pid may belong to another process, so it must not be waited for, counted or
    // killed again.
    if (r.over) return true;
    DrainTerminal(r);
    // Before waitpid, which removes the process from /proc when it reaps it.
    r.mostThreads = std::max(r.mostThreads, ThreadsOf(r.pid));
    pid_t done = ::waitpid(r.pid, &r.status, WNOHANG);
    if (done == r.pid || done < 0) {
        r.over = true;
    } else if (std::chrono::steady_clock::now() > r.deadline) {
        // The blocking wait after the kill reaps the child, so a hung run normally ends up with
        // exited false and SIGKILL as its status.
        r.hung = true;
        ::kill(r.pid, SIGKILL);
        ::waitpid(r.pid, &r.status, 0);
        r.over = true;
    }
    return r.over;
}

// To be called once for a run, after Poll has returned true: it closes the descriptors.
Outcome Finish(Running& r) {
    Outcome outcome;
    if (r.pid < 0) {
        outcome.errors = "the child could not be started";
    } else {
        // The child may have written between the last drain in Poll and its end.
        DrainTerminal(r);
        outcome.hung = r.hung;
        outcome.exited = WIFEXITED(r.status);
        outcome.status = outcome.exited ? WEXITSTATUS(r.status) : WTERMSIG(r.status);
        outcome.couldNotDrop = outcome.exited && outcome.status == kCannotDrop;
        outcome.couldNotStart = outcome.exited && outcome.status == kExecFailed;
        outcome.output = r.terminal >= 0 ? r.shown : Contents(r.out);
        outcome.errors = Contents(r.err);
        outcome.mostThreads = r.mostThreads;
        std::error_code error;
        // remove returns true only if the file was there. Polling every few milliseconds can miss
        // short-lived threads, so the mark raises the count to at least 2: the program's thread
        // and one writer.
        if (!r.threadsMark.empty() && fs::remove(r.threadsMark, error))
            outcome.mostThreads = std::max(outcome.mostThreads, 2);
    }
    for (int fd : {r.out, r.err, r.terminal})
        if (fd >= 0) ::close(fd);
    return outcome;
}

}  // namespace

Outcome RunProgram(const Launch& launch) {
    Running r = Start(launch);
    // The deadline is already running here, but it is enforced, and the terminal drained, only
    // from the first Poll after this returns.
    if (launch.meanwhile && r.pid > 0) launch.meanwhile(r.pid);
    while (!Poll(r)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Finish(r);
}

std::vector<Outcome> RunPrograms(const std::vector<Launch>& launches) {
    std::vector<Running> running;
    for (const Launch& launch : launches) running.push_back(Start(launch));
    for (bool allOver = false; !allOver;) {
        allOver = true;
        // Poll stands on the left so that it is called for every run in each round; the other way
        // round, one unfinished run would stop the draining and the time check of those after it.
        for (Running& r : running) allOver = Poll(r) && allOver;
        if (!allOver) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Outcome> outcomes;
    for (Running& r : running) outcomes.push_back(Finish(r));
    return outcomes;
}

std::vector<std::string> Outcome::screen() const {
    std::vector<std::string> rows;
    // The last marker counts, should the transcript hold several.
    std::size_t start = output.rfind("--- final\n");
    if (start == std::string::npos) return rows;
    // 10 is the length of the marker with its newline.
    std::istringstream in(output.substr(start + 10));
    std::string line;
    while (rows.size() < 25 && std::getline(in, line)) rows.push_back(line);
    return rows;
}

// Rows count from 1, which leaves 0 free to mean that none was found.
int Outcome::rowBeginningWith(const std::string& text) const {
    std::vector<std::string> rows = screen();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].rfind(text, 0) == 0) return static_cast<int>(r) + 1;
    return 0;
}

int FaultsTried() { return faultsTried; }
void CountFault() { ++faultsTried; }

std::string Lines(int first, int count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * kLineBytes);
    char line[32];
    for (int n = first; n < first + count; ++n) {
        std::snprintf(line, sizeof line, "LINE %07d\r\n", n);
        out += line;
    }
    return out;
}

std::vector<std::string> ExpectedPieces(int kept, int lineCount) {
    std::vector<std::string> pieces;
    for (int first = 1; first <= kept; first += lineCount)
        pieces.push_back(Lines(first, std::min(lineCount, kept - first + 1)));
    return pieces;
}

std::string PieceName(const std::string& base, int number) {
    char digits[8];
    // At least three digits: base SPLIT and number 5 give SPLIT005.OUT.
    std::snprintf(digits, sizeof digits, "%03d", number);
    return base + digits + ".OUT";
}

std::vector<std::string> PiecesIn(const fs::path& directory, const std::string& base) {
    std::vector<std::string> pieces;
    for (int n = 1; n <= 999; ++n) {
        std::error_code error;
        fs::path piece = directory / PieceName(base, n);
        // Ends at the first gap, so a piece beyond a missing one is not returned. symlink_status
        // does not follow links: a symbolic link with a piece's name also ends the series.
        if (!fs::is_regular_file(fs::symlink_status(piece, error))) break;
        pieces.push_back(ReadFile(piece));
    }
    return pieces;
}

std::vector<std::string> Listing(const fs::path& directory) {
    std::vector<std::string> entries;
    std::error_code error;
    // The error_code forms do not throw on a file system error: the iterator becomes the end
    // iterator, and the entries found so far are returned. Links to directories are listed but not
    // entered.
    for (auto it = fs::recursive_directory_iterator(directory, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Lexically: fs::relative would follow a link to where it leads.
        std::string name = it->path().lexically_relative(directory).string();
        fs::file_status status = it->symlink_status(error);
        if (fs::is_symlink(status)) name += "@";
        else if (fs::is_directory(status)) name += "/";
        entries.push_back(name);
    }
    // Directories are read in no fixed order, and ExpectOnlyMade compares whole listings.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::uint64_t Checksum(const fs::path& file) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    // unsigned char keeps bytes from 128 up from being sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : ReadFile(file)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A file that cannot be opened reads as "", the same as an empty one. It reads to the end without
// asking for a size, which the /proc files read below need, as they report 0.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

int WholeLinesKept(const std::vector<std::string>& pieces, int lineCount) {
    int kept = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string& piece = pieces[k];
        // Cut within a line.
        if (piece.size() % kLineBytes != 0) return -1;
        const int lines = static_cast<int>(piece.size() / kLineBytes);
        const bool last = k + 1 == pieces.size();
        // Only the last piece may be short, even empty. With lineCount 10, pieces of 10, 10 and 4
        // lines give 24, while 10, 4 and 10 give -1. No pieces at all give 0.
        if (lines > lineCount || (!last && lines != lineCount)) return -1;
        // Compares with the lines that must follow those already counted, which catches lost,
        // repeated and swapped lines of the right length.
        if (piece != Lines(kept + 1, lines)) return -1;
        kept += lines;
    }
    return kept;
}

std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& wanted) {
    if (got == wanted) return "";
    // Ends as the index of the first difference, or as the length of the shorter series when that
    // is a prefix of the longer; the sizes are then left out, as only one side has that piece.
    std::size_t k = 0;
    while (k < got.size() && k < wanted.size() && got[k] == wanted[k]) ++k;
    return std::to_string(got.size()) + " pieces, " + std::to_string(wanted.size()) + " wanted; piece " +
           std::to_string(k + 1) + " differs" +
           (k < got.size() && k < wanted.size()
                ? " (" + std::to_string(got[k].size()) + " bytes, " + std::to_string(wanted[k].size()) + " wanted)"
                : "");
}

Before Look(const fs::path& directory) {
    Before before;
    before.listing = Listing(directory);
    // Without an IN.TXT, input stays 0, which ExpectOnlyMade takes as nothing to compare.
    if (fs::is_regular_file(directory / "IN.TXT")) before.input = Checksum(directory / "IN.TXT");
    return before;
}

std::string Show(const Outcome& o) {
    return "exited " + std::to_string(o.exited) + " status " + std::to_string(o.status) + (o.hung ? " (hung)" : "") +
           "\n" + o.output + o.errors;
}

void ExpectEnd(const Outcome& o, int status, const std::string& report) {
    // The assertion returns from this function only; the calling test goes on.
    ASSERT_FALSE(o.hung) << Show(o);
    EXPECT_TRUE(o.exited) << Show(o);
    EXPECT_EQ(o.status, status) << Show(o);
    if (!report.empty()) {
        EXPECT_NE(o.rowBeginningWith(report), 0) << "no row begins with: " << report << "\n" << Show(o);
    }
}

void ExpectOnlyMade(const fs::path& directory, const Before& before, const std::vector<std::string>& made) {
    std::vector<std::string> expected = before.listing;
    // A name that was there before is not added twice, so a piece written over an existing file is
    // allowed. Names must be as Listing writes them, with "/" after a directory.
    for (const std::string& name : made)
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(directory), expected);
    if (before.input != 0) {
        EXPECT_EQ(Checksum(directory / "IN.TXT"), before.input) << "the input changed";
    }
}

Launch LaunchIn(const fs::path& directory, std::vector<std::string> arguments) {
    Launch launch;
    launch.arguments = std::move(arguments);
    launch.directory = directory;
    return launch;
}

std::vector<std::string> NamesOf(std::size_t count, const std::string& base) {
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= count; ++n) names.push_back(PieceName(base, static_cast<int>(n)));
    return names;
}

SmallDisk::SmallDisk(const fs::path& at, const std::string& options, const char* type) : where(at) {
    fs::create_directory(where);
    // The order matters: the process first gets its own mount namespace, then all mounts in it are
    // made private, as shared ones would pass the new mount on to the outside. Children forked
    // later inherit the namespace and see the disk. If a step fails, the rest are skipped and
    // mounted stays false.
    mounted = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mount("linechop-test", where.c_str(), type, 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // A lazy unmount works even while something still has a file open there.
    if (mounted) ::umount2(where.c_str(), MNT_DETACH);
}

pid_t StartWriter(const fs::path& fifo, const std::string& bytes) {
    // The child is not waited for here: the caller gets the pid and has to reap it.
    pid_t writer = ::fork();
    if (writer == 0) {
        ::alarm(30);
        // Blocks until a reader opens the FIFO; the alarm ends the child if none comes within 30
        // seconds.
        int fd = ::open(fifo.c_str(), O_WRONLY);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
    }
    return writer;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tried before the clock is looked at, so one that already holds succeeds
    // even with 0 milliseconds.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

char State(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces and parentheses. Searching for the last one finds the true end: "7 (a) b) S 1" gives
    // 'S'.
    std::size_t close = stat.rfind(')');
    // '?' stands for a process whose stat could not be read, normally because it is gone.
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

}  // namespace

bool BlockedIn(pid_t pid, long systemCall) {
    if (State(pid) != 'S') return false;
    // "running", or the call's number and arguments of a process in the kernel.
    std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    // The space after the number keeps call 1 from matching "17 ...". The state is read again
    // because the process may have woken between the two reads.
    return call.rfind(std::to_string(systemCall) + " ", 0) == 0 && State(pid) == 'S';
}

bool StoppedOrOver(pid_t pid) {
    char state = State(pid);
    // 'T' is stopped by a signal, 't' stopped by a tracer, 'Z' ended but not yet reaped.
    return state == 'T' || state == 't' || state == 'Z' || state == '?';
}

}  // namespace linechop::fault
