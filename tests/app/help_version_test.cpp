// --help and --version of the programs, run as child processes: linechop
// answers them before the splash without taking the terminal over (run on a
// terminal of its own, a pseudo-terminal), and any other command tail still
// reaches the program as it was typed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/scenario.h"

namespace linechop::testing {
namespace {

struct ChildRun {
    int status = -1;     // the exit status, 128 + S after signal S, -1 when it did not end in time
    std::string output;  // standard output (on a terminal: what the terminal was sent)
    std::string errors;  // standard error
};

// Everything from the descriptors until both are closed, or the deadline.
bool Drain(int out, int err, ChildRun& run, std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // a terminal whose other side went away reads EIO
                ::close(fds[k].fd);
                fds[k].fd = -1;
            }
        }
    }
    return true;
}

// Runs program with the arguments, its standard error to a pipe.  On a
// terminal: standard input and output are a new pseudo-terminal, the child's
// controlling terminal.  Otherwise standard input is /dev/null, output a
// pipe, and the child has no terminal at all.  A child still running at the
// deadline is killed.
ChildRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool onTerminal,
                    std::chrono::seconds limit) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int err[2], out[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    if (!onTerminal && ::pipe2(out, O_CLOEXEC) != 0) return {};
    int terminal = -1;
    const pid_t pid = onTerminal ? ::forkpty(&terminal, nullptr, nullptr, nullptr) : ::fork();
    if (pid == 0) {
        if (!onTerminal) {
            ::setsid();
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
        }
        ::dup2(err[1], 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    if (!onTerminal) ::close(out[1]);
    ChildRun run;
    if (pid < 0) return run;
    const bool ended = Drain(onTerminal ? terminal : out[0], err[0], run, std::chrono::steady_clock::now() + limit);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ended) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A terminal's output processing turns every line feed into CR LF.
std::string AsSentToATerminal(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

bool PlainText(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\r') || c >= 0x7f) return false;
    return true;
}

// Well before the splash's ten seconds are over: a child not done by then
// has shown the splash.
constexpr std::chrono::seconds kAtOnce{5};

TEST(HelpAndVersion, LinechopAnswersBeforeTheSplashWithoutTakingTheTerminal) {
    struct Case {
        const char* argument;
        const char* firstLine;
    };
    const std::string version = std::string("linechop ") + LINECHOP_VERSION;
    const Case cases[] = {
        {"--help", "usage: linechop INPUT[/BASE[/LINES]]"},
        {"--version", version.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ChildRun piped = RunProgram(LINECHOP_EXECUTABLE, {c.argument}, false, kAtOnce);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.errors, "");
        EXPECT_EQ(piped.output.substr(0, piped.output.find('\n')), c.firstLine);
        EXPECT_TRUE(PlainText(piped.output)) << piped.output;
        ASSERT_FALSE(piped.output.empty());
        EXPECT_EQ(piped.output.back(), '\n');

        // On a terminal the same bytes and nothing else: no screen set up,
        // no splash, no mode or colour sequences.
        const ChildRun terminal = RunProgram(LINECHOP_EXECUTABLE, {c.argument}, true, kAtOnce);
        EXPECT_EQ(terminal.status, 0);
        EXPECT_EQ(terminal.errors, "");
        EXPECT_EQ(terminal.output, AsSentToATerminal(piped.output));
    }
    EXPECT_EQ(RunProgram(LINECHOP_EXECUTABLE, {"--version"}, false, kAtOnce).output, version + "\n");
}

// Written to a full device, the help is a failure, not exit 0.
TEST(HelpAndVersion, AnUnwrittenTextIsAFailure) {
    const std::string command = std::string("'") + LINECHOP_EXECUTABLE + "' --help > /dev/full 2> /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Only the whole tail "--help" or "--version" is an option: these are
// command tails of the program, whose first field names a file that is not
// there.  The runs pass the splash, so they go side by side.
TEST(HelpAndVersion, EveryOtherTailIsTheProgramsOwn) {
    struct Case {
        std::vector<std::string> arguments;
        const char* missing;  // the input the notice names
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"--help/x"}, "--HELP"},
        {{"x", "--help"}, "X --HELP"},
        {{"--version", "--help"}, "--VERSION --HELP"},
        {{"--HELP"}, "--HELP"},
        {{" --help"}, "--HELP"},
    };
    // clang-format on
    ScratchDir dir;
    std::vector<std::future<ChildRun>> runs;
    for (const Case& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] {
            return RunProgram(LINECHOP_EXECUTABLE, c.arguments, false, std::chrono::seconds(60));
        }));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const ChildRun run = runs[k].get();
        SCOPED_TRACE(cases[k].missing);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.output.find(std::string("File: ") + cases[k].missing + " does not exist."), std::string::npos)
            << run.output;
    }
}

TEST(HelpAndVersion, LinechopSimPrintsItsOptions) {
    const ChildRun run = RunProgram(LINECHOP_SIM, {"--help"}, false, kAtOnce);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind("usage: linechop-sim ", 0), 0u) << run.output;
    for (const char* named : {"--keys", "--stdin", "--stdout", "--time", "--attrs", "--waits", "--svg FILE",
                              "--svg-wait N", "--svg-progress N", "--help", "LINECHOP_WRITERS", "LINECHOP_BLOCK_SIZE"})
        EXPECT_NE(run.output.find(named), std::string::npos) << named;

    // The manual page names every option and setting that --help names.
    std::ifstream file(std::string(LINECHOP_SOURCE_DIR) + "/docs/linechop-sim.1");
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    const std::regex name(R"(--[a-z][a-z-]*|LINECHOP_[A-Z_]+)");
    int names = 0;
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), name), end; it != end; ++it, ++names) {
        std::string asWritten;  // a minus is "\-" in a page
        for (char c : it->str()) asWritten += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(asWritten), std::string::npos) << it->str() << " is not in docs/linechop-sim.1";
    }
    EXPECT_GE(names, 12);
    // After "--" it is a command tail like any other.
    ScratchDir dir;
    const ChildRun tail = RunProgram(LINECHOP_SIM, {"--", "--help"}, false, kAtOnce);
    EXPECT_EQ(tail.status, 1);
    EXPECT_NE(tail.output.find("File: --HELP does not exist."), std::string::npos) << tail.output;
}

}  // namespace
}  // namespace linechop::testing
