// The Windows build's linechop-sim.exe under Wine beside the Linux build's
// linechop-sim, each in a directory of its own that starts the same: random
// inputs with every kind of line give the same pieces, byte for byte, the
// same screens and the same status; and the file faults Windows has (a
// read-only piece, a missing directory, a piece another program holds, a
// full disk) end with the report and the error number of the same fault on
// Linux, and leave the same files; and the pieces' directory renamed
// during a run keeps them.  Skipped without wine or without the Windows
// build (LINECHOP_WINDOWS_BUILD).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/line_cases.h"
#include "support/split_runs.h"
#include "windows/wine_prefix.h"

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;

fs::path WindowsSim() { return WindowsBuild() / "linechop-sim.exe"; }

struct SimRun {
    int status = -1;
    std::string transcript;  // the screens at every wait, the final one, the facts
};

// A run in `dir` of the words of `program`, with these variables ("NAME=value ...").
SimRun RunIn(const fs::path& dir, const std::string& program, const std::string& environment, const std::string& tail) {
    const std::string command = "cd " + ShellQuote(dir.string()) + " && env " + environment + " " + program +
                                " --attrs --waits --facts -- " + ShellQuote(tail) + " </dev/null 2>/dev/null";
    SimRun run;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.transcript.append(buffer, n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

SimRun RunOnWindows(const fs::path& dir, const std::string& tail, const std::string& variables = "",
                    const fs::path& prefix = WinePrefix::Path()) {
    return RunIn(dir, "wine " + ShellQuote(WindowsSim().string()),
                 WinePrefix::Environment(prefix) + (variables.empty() ? "" : " " + variables), tail);
}

// `unprivileged`: as the user nobody when the tests run as root, who passes
// every access check.
SimRun RunOnLinux(const fs::path& dir, const std::string& tail, const std::string& variables = "",
                  bool unprivileged = false) {
    std::string program = ShellQuote(LINECHOP_SIM);
    if (unprivileged && ::geteuid() == 0) program = "setpriv --reuid=65534 --regid=65534 --clear-groups " + program;
    return RunIn(dir, program, variables.empty() ? "LINECHOP_WRITERS=0" : variables, tail);
}

// Every entry below a directory: a file's bytes, "<dir>" for a directory.
using Tree = std::map<std::string, std::string>;

Tree TreeOf(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        tree[relative] = entry.is_directory() ? "<dir>" : FileText(entry.path());
    }
    return tree;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that another Windows program holds open, shared with nobody:
// windows_files_tests --hold, which says "held" once it holds it and lets
// go when its standard input ends.
class HeldFile {
public:
    HeldFile(const fs::path& dir, const std::string& name) {
        int feed[2], report[2];
        if (::pipe(feed) != 0 || ::pipe(report) != 0) return;
        const std::string command =
            "cd " + ShellQuote(dir.string()) + " && exec env " + WinePrefix::Environment() + " wine " +
            ShellQuote((WindowsBuild() / "tests" / "windows" / "windows_files_tests.exe").string()) + " --hold " +
            ShellQuote(name) + " 2>/dev/null";
        holder_ = ::fork();
        if (holder_ == 0) {
            ::dup2(feed[0], 0);
            ::dup2(report[1], 1);
            for (int end : {feed[0], feed[1], report[0], report[1]}) ::close(end);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(feed[0]);
        ::close(report[1]);
        feed_ = feed[1];
        char said[8] = {};
        held_ = holder_ > 0 && ::read(report[0], said, 5) == 5 && std::string(said, 5) == "held\n";
        ::close(report[0]);
    }
    ~HeldFile() {
        if (feed_ >= 0) ::close(feed_);
        if (holder_ > 0) ::waitpid(holder_, nullptr, 0);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return held_; }

private:
    pid_t holder_ = -1;
    int feed_ = -1;
    bool held_ = false;
};

class WineRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNoWineRuns(WindowsSim()); !why.empty()) GTEST_SKIP() << why;
        ASSERT_FALSE(WinePrefix::Path().empty()) << "the Wine prefix was not made";
        char pattern[] = "/tmp/linechop-wine-runs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The user nobody runs some of the Linux runs: it must reach them.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    // Two directories that start as `prepare` makes them, one for each build.
    std::pair<fs::path, fs::path> Twins(const std::string& name, const std::function<void(const fs::path&)>& prepare) {
        const fs::path linux = root_ / (name + "-linux"), windows = root_ / (name + "-windows");
        for (const fs::path& dir : {linux, windows}) {
            fs::create_directories(dir);
            prepare(dir);
        }
        return {linux, windows};
    }

    fs::path root_;
};

// The two runs alike: the status, every screen and fact, every file left.
void ExpectAlike(const SimRun& linux, const fs::path& linuxDir, const SimRun& windows, const fs::path& windowsDir) {
    EXPECT_EQ(windows.status, linux.status);
    EXPECT_EQ(windows.transcript, linux.transcript);
    EXPECT_EQ(TreeOf(windowsDir), TreeOf(linuxDir));
}

// The inputs: lines of random bytes with lone CRs and LFs, zero bytes,
// tabs and Ctrl-Z; lines of the longest length and one past it; text with
// a zero in every other byte; nothing but zeros.
std::vector<std::pair<std::string, std::string>> Inputs() {
    std::mt19937 random(2027);
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"random lines", RandomLines(random, 4000)},
        {"a few random lines", RandomLines(random, 70)},
        {"random lines, then a Ctrl-Z", RandomLines(random, 300) + "\x1A" + RandomLines(random, 20)},
        {"lines of the longest length and one past it",
         "a\r\n" + Repeat('x', 32767) + "\r\n" + Repeat('y', 32768) + "\r\nb\r\n"},
        {"lone CRs and LFs", "A\rB\nC\r\n\n\rD\r\r\n" + Repeat('e', 100) + "\n"},
        {"zero bytes only", std::string(70000, '\0')},
    };
    std::string wide;
    for (int n = 0; n < 700; ++n) wide += std::string("w\0i\0d\0e\0\r\0\n\0", 12);
    inputs.emplace_back("a zero in every other byte", wide);
    return inputs;
}

TEST_F(WineRuns, SamePiecesAsTheLinuxBuild) {
    int twin = 0;
    for (const auto& [what, input] : Inputs()) {
        for (const char* tail : {"in.txt/p/30", "in.txt/p/37", "in.txt/p/999"}) {
            for (const char* blockSize : {"", "512", "7"}) {
                // Blocks of a few bytes: for the small inputs only, a system call per byte.
                if (*blockSize == '7' && input.size() > 10000) continue;
                SCOPED_TRACE(what + ", " + tail + (*blockSize ? std::string(", blocks of ") + blockSize : ""));
                const std::string variables = *blockSize ? std::string("LINECHOP_BLOCK_SIZE=") + blockSize : "";
                const auto [linuxDir, windowsDir] = Twins(
                    std::to_string(++twin), [&, &input = input](const fs::path& d) { WriteFile(d / "IN.TXT", input); });
                const SimRun linux = RunOnLinux(linuxDir, tail, "LINECHOP_WRITERS=0 " + variables);
                const SimRun windows = RunOnWindows(windowsDir, tail, variables);
                ExpectAlike(linux, linuxDir, windows, windowsDir);
                ASSERT_FALSE(TreeOf(windowsDir).empty());
            }
        }
    }
}

// Each fault as the Linux build meets it and as Windows has it.
TEST_F(WineRuns, FileFaultsEndAsOnLinux) {
    const std::string input = NumberedLines(1, 100);
    struct Case {
        const char* what;
        const char* tail;
        std::function<void(const fs::path&)> prepare;  // beside IN.TXT
        int status;
        bool linuxUnprivileged;   // the access checks apply to the Linux run
        std::string linuxFault;   // what the fault shim makes fail on Linux
        std::string windowsHeld;  // a file another Windows program holds, shared with nobody
    };
    auto readOnlyPiece = [](const fs::path& d) {
        WriteFile(d / "NT002.OUT", "old piece\r\n");
        fs::permissions(d, fs::perms::all);
        fs::permissions(d / "NT002.OUT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"a read-only piece", "in.txt/nt/30", readOnlyPiece, 75, true, "", ""},
        {"a missing directory for the pieces", "in.txt/x\\nt/30", nothing, 76, false, "", ""},
        {"the input in a missing directory", "nodir\\in.txt/nt/30", nothing, 1, false, "", ""},
        {"a directory in the place of a piece", "in.txt/nt/30",
         [](const fs::path& d) { fs::create_directory(d / "NT002.OUT"); }, 75, false, "", ""},
        {"a piece another program holds", "in.txt/nt/30",
         [](const fs::path& d) { WriteFile(d / "NT002.OUT", "old piece\r\n"); }, 70, false, "openat:1:EBUSY:NT002.OUT",
         "NT002.OUT"},
    };
    int twin = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [linuxDir, windowsDir] = Twins("fault" + std::to_string(++twin), [&](const fs::path& d) {
            WriteFile(d / "IN.TXT", input);
            c.prepare(d);
        });
        std::string variables = "LINECHOP_WRITERS=0";
        if (!c.linuxFault.empty())
            variables += " LD_PRELOAD=" + ShellQuote(LINECHOP_FAULT_SHIM) + " LINECHOP_FAULT=" + c.linuxFault;
        const SimRun linux = RunOnLinux(linuxDir, c.tail, variables, c.linuxUnprivileged);
        SimRun windows;
        if (c.windowsHeld.empty()) {
            windows = RunOnWindows(windowsDir, c.tail);
        } else {
            const HeldFile held(windowsDir, c.windowsHeld);
            ASSERT_TRUE(held.held()) << "windows_files_tests --hold did not take " << c.windowsHeld;
            windows = RunOnWindows(windowsDir, c.tail);
        }
        EXPECT_EQ(linux.status, c.status) << linux.transcript;
        ExpectAlike(linux, linuxDir, windows, windowsDir);
    }
}

// The directory renamed while the run writes its pieces (slowly, in blocks
// of a few bytes): every piece goes where the run began, the directory
// under its new name, as on Linux, none is lost and no directory of the
// old name comes back.
TEST_F(WineRuns, TheDirectoryRenamedDuringTheRunKeepsThePieces) {
    const fs::path before = root_ / "before", after = root_ / "after";
    fs::create_directory(before);
    WriteFile(before / "IN.TXT", NumberedLines(1, 60000));
    const pid_t run = ::fork();
    if (run == 0) {
        const std::string command = "cd " + ShellQuote(before.string()) + " && exec env " + WinePrefix::Environment() +
                                    " LINECHOP_BLOCK_SIZE=7 wine " + ShellQuote(WindowsSim().string()) +
                                    " in.txt//3000 >/dev/null 2>&1";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(run, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(before / "SPLIT002.OUT"); }, std::chrono::seconds(60)));
    fs::rename(before, after);
    int status = -1;
    const bool stillRunning = ::waitpid(run, &status, WNOHANG) == 0;
    ::waitpid(run, &status, 0);
    ASSERT_TRUE(stillRunning) << "the run was over before the directory was renamed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(before));
    const Tree pieces = TreeOf(after);
    EXPECT_EQ(pieces.size(), 21u);
    for (int number = 1; number <= 20; ++number) {
        const auto piece = pieces.find(PieceName("SPLIT", number));
        EXPECT_TRUE(piece != pieces.end() && piece->second == NumberedLines((number - 1) * 3000 + 1, 3000))
            << PieceName("SPLIT", number) << " is not lines " << (number - 1) * 3000 + 1 << " to " << number * 3000;
    }
}

// A prefix of its own for a Wine server of its own: the shared prefix's
// registry and Windows folder, and its own drives, C: and Z: as the
// shared one has them and D: the folder given.
fs::path PrefixWithADrive(const fs::path& at, const fs::path& driveD) {
    const fs::path& shared = WinePrefix::Path();
    fs::create_directories(at / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        fs::copy_file(shared / file, at / file);
    fs::create_directory_symlink(fs::absolute(shared / "drive_c"), at / "drive_c");
    fs::create_directory_symlink("../drive_c", at / "dosdevices" / "c:");
    fs::create_directory_symlink("/", at / "dosdevices" / "z:");
    fs::create_directory_symlink(driveD, at / "dosdevices" / "d:");
    return at;
}

// A disk that fills up during the last piece: a small file system of its
// own for each build (tmpfs, in a mount namespace of the test's own), the
// input on it and the run's working directory its root, on Windows the
// Wine drive D:.  The Wine server that opens the files must see the disk:
// it is one of this test's own, started inside the namespace.
TEST_F(WineRuns, AFullDiskEndsAsOnLinux) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small disk can be mounted by root only";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of the test's own: " << std::strerror(errno);
    const fs::path linuxDisk = root_ / "disk-linux", windowsDisk = root_ / "disk-windows";
    bool mounted = true;
    for (const fs::path& disk : {linuxDisk, windowsDisk}) {
        fs::create_directory(disk);
        // Room for the input and two pieces of 30000 bytes, and a part of the third.
        mounted = mounted && ::mount("linechop-test", disk.c_str(), "tmpfs", 0, "size=160k") == 0;
    }
    if (!mounted) GTEST_SKIP() << "no small disk could be mounted: " << std::strerror(errno);
    const fs::path prefix = PrefixWithADrive(root_ / "prefix-with-d", windowsDisk);
    for (const fs::path& disk : {linuxDisk, windowsDisk}) WriteFile(disk / "IN.TXT", NumberedLines(1, 7000));

    const SimRun linux = RunOnLinux(linuxDisk, "in.txt//2500");
    const SimRun windows = RunOnWindows(windowsDisk, "in.txt//2500", "", prefix);
    CommandOutput(WinePrefix::Environment(prefix) + " wineserver -k >/dev/null 2>&1");
    EXPECT_EQ(linux.status, 61) << linux.transcript;
    ExpectAlike(linux, linuxDisk, windows, windowsDisk);
    const Tree left = TreeOf(windowsDisk);
    ASSERT_EQ(left.count("SPLIT003.OUT"), 1u);
    EXPECT_LT(left.at("SPLIT003.OUT").size(), NumberedLines(5001, 2000).size()) << "the disk did not fill up";
    for (const fs::path& disk : {linuxDisk, windowsDisk}) ::umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace linechop::testing
