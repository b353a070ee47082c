#include "fault/fault_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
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

namespace linechop::fault {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 250;
constexpr int kExecFailed = 251;

int faultsTried = 0;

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

// In the child, between fork and exec: the child's descriptors, user, limits
// and environment.
[[noreturn]] void StartChild(const Launch& launch, int out, int err) {
    ::setsid();  // no controlling terminal: key reads find none
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    int null = ::open("/dev/null", O_RDWR);
    if (launch.closeStandardInput) ::close(0);
    else ::dup2(null, 0);
    if (launch.closeStandardOutput) ::close(1);
    else ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);

    if (::chdir(launch.directory.c_str()) != 0) ::_exit(kExecFailed);
    if (launch.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
    }
    if (launch.fileSizeLimit != 0) {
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
    if (!launch.fault.empty()) {
        ::setenv("LD_PRELOAD", LINECHOP_FAULT_SHIM, 1);
        ::setenv("LINECHOP_FAULT", launch.fault.c_str(), 1);
        // A sanitizer runtime wants to come first; the shim must come first.
        std::string asan = "verify_asan_link_order=0";
        if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given) asan = std::string(given) + ":" + asan;
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }

    const std::string program =
        std::string(LINECHOP_BINARY_DIR) + (launch.realProgram ? "/linechop" : "/linechop-sim");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(kExecFailed);
}

}  // namespace

Outcome RunProgram(const Launch& launch) {
    Outcome outcome;
    int out = ::memfd_create("linechop-stdout", MFD_CLOEXEC);
    int err = ::memfd_create("linechop-stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        outcome.errors = "memfd_create failed";
        return outcome;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) StartChild(launch, out, err);
    if (launch.meanwhile && pid > 0) launch.meanwhile(pid);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.secondsAllowed);
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.couldNotDrop = outcome.exited && outcome.status == kCannotDrop;
    outcome.couldNotStart = outcome.exited && outcome.status == kExecFailed;
    outcome.output = Contents(out);
    outcome.errors = Contents(err);
    ::close(out);
    ::close(err);
    return outcome;
}

std::vector<std::string> Outcome::screen() const {
    std::vector<std::string> rows;
    std::size_t start = output.rfind("--- final\n");
    if (start == std::string::npos) return rows;
    std::istringstream in(output.substr(start + 10));
    std::string line;
    while (rows.size() < 25 && std::getline(in, line)) rows.push_back(line);
    return rows;
}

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
    std::snprintf(digits, sizeof digits, "%03d", number);
    return base + digits + ".OUT";
}

std::vector<std::string> PiecesIn(const fs::path& directory, const std::string& base) {
    std::vector<std::string> pieces;
    for (int n = 1; n <= 999; ++n) {
        std::error_code error;
        fs::path piece = directory / PieceName(base, n);
        if (!fs::is_regular_file(fs::symlink_status(piece, error))) break;
        pieces.push_back(ReadFile(piece));
    }
    return pieces;
}

std::vector<std::string> Listing(const fs::path& directory) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Lexically: fs::relative would follow a link to where it leads.
        std::string name = it->path().lexically_relative(directory).string();
        fs::file_status status = it->symlink_status(error);
        if (fs::is_symlink(status)) name += "@";
        else if (fs::is_directory(status)) name += "/";
        entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::uint64_t Checksum(const fs::path& file) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : ReadFile(file)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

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
        if (piece.size() % kLineBytes != 0) return -1;
        const int lines = static_cast<int>(piece.size() / kLineBytes);
        const bool last = k + 1 == pieces.size();
        if (lines > lineCount || (!last && lines != lineCount)) return -1;
        if (piece != Lines(kept + 1, lines)) return -1;
        kept += lines;
    }
    return kept;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

char State(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

}  // namespace

bool BlockedIn(pid_t pid, long systemCall) {
    if (State(pid) != 'S') return false;
    // "running", or the call's number and arguments of a process in the kernel.
    std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    return call.rfind(std::to_string(systemCall) + " ", 0) == 0 && State(pid) == 'S';
}

bool StoppedOrOver(pid_t pid) {
    char state = State(pid);
    return state == 'T' || state == 't' || state == 'Z' || state == '?';
}

}  // namespace linechop::fault
