// Whole runs of the built program as child processes, in a scratch
// directory on the real file system, with faults put in their way: limits,
// another user, signals at chosen moments, FIFOs, and the preloaded fault
// shim (LINECHOP_FAULT=read:K:EIO and the like).  Then what a run must leave:
// the input as it was, every piece before the fault complete and exact, the
// report, the exit status, and no other entry made or removed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace linechop::fault {

// ---- the child ----

struct Launch {
    std::vector<std::string> arguments;  // after the program's name
    std::filesystem::path directory;     // where it runs
    bool realProgram = false;            // linechop itself, not linechop-sim
    std::string fault;                   // LINECHOP_FAULT for the preloaded shim ("": no shim)
    bool unprivileged = false;           // as the user nobody when started as root
    bool closeStandardInput = false;     // descriptor 0 closed (else /dev/null)
    bool closeStandardOutput = false;    // descriptor 1 closed (else captured)
    int openFileLimit = 0;               // RLIMIT_NOFILE when not 0
    long fileSizeLimit = 0;              // RLIMIT_FSIZE in bytes when not 0
    int writers = 0;                     // writer threads, writing asynchronously (-1: the program's choice)
    std::string input;                   // LINECHOP_INPUT ("read": read() only; "": unset, mapped where it can be)
    long addressSpaceLimit = 0;          // RLIMIT_AS in bytes when not 0 (ulimit -v)
    int processors = 0;                  // when not 0, the processors the run may use (the first ones it has)
    int thirdDescriptor = -1;            // given to the run as its descriptor 3 (a process substitution's)
    std::string memoryCgroup;            // a memory cgroup's directory the run joins before it starts
    // Variables added to the run's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Standard output a terminal of 80 x 25 (a pseudo-terminal, also the
    // controlling one), as a run at a terminal has it; output is then what
    // the terminal was sent.
    bool terminalOutput = false;
    int secondsAllowed = 30;  // then it counts as hung and is killed
    // Runs in the test while the child runs (it may signal the child).
    std::function<void(pid_t)> meanwhile;
};

struct Outcome {
    bool exited = false;         // ended by exit(); else by a signal
    int status = -1;             // the exit status, or the signal that ended it
    bool hung = false;           // still running when its time was up
    bool couldNotDrop = false;   // the user nobody was not to be had
    bool couldNotStart = false;  // the program could not be started (not reachable by that user)
    std::string output;          // what it wrote on standard output
    std::string errors;          // on standard error
    int mostThreads = 0;         // its thread and helper threads, the most seen at once (2 at least
                                 // where the shim, preloaded, saw a writer thread write)
    // The final screen of a linechop-sim transcript, row 1 to 25.
    std::vector<std::string> screen() const;
    // The first row of the final screen beginning with text, 0 if none.
    int rowBeginningWith(const std::string& text) const;
};

Outcome RunProgram(const Launch& launch);
// The program's thread and its helpers now, told by the helpers' name (a
// sanitizer's own threads are not the program's); 0 once it is over.
int ThreadsOf(pid_t pid);
// Runs them all at once (none with a `meanwhile`), for runs that spend most
// of their time waiting; the outcomes in the same order.
std::vector<Outcome> RunPrograms(const std::vector<Launch>& launches);

// How many faults the suite has put in the way of a run so far.
int FaultsTried();
void CountFault();

// ---- what a run leaves ----

// Numbered CR LF lines: "LINE 0000001" ..., kLineBytes each.
inline constexpr std::size_t kLineBytes = 14;
std::string Lines(int first, int count);
// Pieces of lineCount lines made of the first kept lines of an input of
// numbered lines from 1.
std::vector<std::string> ExpectedPieces(int kept, int lineCount);
std::string PieceName(const std::string& base, int number);

// The contents of the pieces of a base in a directory, in order, while they exist.
std::vector<std::string> PiecesIn(const std::filesystem::path& directory, const std::string& base = "SPLIT");

// Every entry below a directory, with "/" after directories and "@" after
// symbolic links, sorted; for telling what a run made or removed.
std::vector<std::string> Listing(const std::filesystem::path& directory);

std::uint64_t Checksum(const std::filesystem::path& file);
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// Lines of a numbered input that some pieces hold: -1 unless the pieces are,
// in order, pieces 1, 2, ... of that input cut every lineCount lines, all of
// them full but the last, which holds whole lines.
int WholeLinesKept(const std::vector<std::string>& pieces, int lineCount);

// How two series of pieces differ, briefly: "" when they do not.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& wanted);

// ---- what a run must leave, checked ----

// What a directory held before a run: its entries and its input's checksum.
struct Before {
    std::vector<std::string> listing;
    std::uint64_t input = 0;
};
Before Look(const std::filesystem::path& directory);

// The outcome as a failure message shows it.
std::string Show(const Outcome& o);
// The run ended by itself with the status, and the report begins a row of
// its final screen.
void ExpectEnd(const Outcome& o, int status, const std::string& report = "");
// The input is as it was, and the directory holds what it held and the
// pieces made (names), nothing else.
void ExpectOnlyMade(const std::filesystem::path& directory, const Before& before, const std::vector<std::string>& made);

// A run of the program in directory, with these arguments after its name.
Launch LaunchIn(const std::filesystem::path& directory, std::vector<std::string> arguments);
// The names of pieces 1 to count.
std::vector<std::string> NamesOf(std::size_t count, const std::string& base = "SPLIT");

// A file system of its own (tmpfs with options such as "size=100k", ramfs)
// when the test may mount one, in a mount namespace of the test process's
// own so that nothing outside sees it; unmounted when it goes.
struct SmallDisk {
    std::filesystem::path where;
    bool mounted = false;
    SmallDisk(const std::filesystem::path& at, const std::string& options, const char* type = "tmpfs");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};

// A writer in a child process: it opens the FIFO (waiting for a reader),
// writes, and closes it.
pid_t StartWriter(const std::filesystem::path& fifo, const std::string& bytes);

// ---- moments ----

// Polls until the condition holds; false when it did not within the time.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000);
// Whether the process is asleep in the system call of that number (SYS_read,
// SYS_write ...): waiting for a pipe, a FIFO or a terminal.
bool BlockedIn(pid_t pid, long systemCall);
// Whether it has stopped (SIGSTOP) or is over.
bool StoppedOrOver(pid_t pid);

}  // namespace linechop::fault
