// Relative names start at the working directory itself: linechop-sim splits
// a file of a working directory whose parent it may not search (a private
// home directory, `sudo -u` there), and one whose path is longer than the
// system's path limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/build_programs.h"
#include "support/scenario.h"
#include "support/split_runs.h"

extern char** environ;

namespace linechop::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program in the test's working directory, its output to `log`
// (an absolute path); the exit status, or -1.
int Spawn(const std::vector<std::string>& program, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& word : program) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A command of words before the program's (linechop-sim through the
// emulator of a cross build), the program's, and its arguments.
std::vector<std::string> Words(std::vector<std::string> before, const std::vector<std::string>& program,
                               const std::vector<std::string>& arguments) {
    before.insert(before.end(), program.begin(), program.end());
    before.insert(before.end(), arguments.begin(), arguments.end());
    return before;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kInput = NumberedLines(1, 70);

// The pieces of kInput at 30 lines, as the run in the working directory left them.
void ExpectPiecesHere() {
    EXPECT_EQ(Read("X001.OUT"), NumberedLines(1, 30));
    EXPECT_EQ(Read("X002.OUT"), NumberedLines(31, 30));
    EXPECT_EQ(Read("X003.OUT"), NumberedLines(61, 10));
}

TEST(WorkingDirectory, AParentThatMayNotBeSearched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
#if defined(LINECHOP_EMULATOR)
    // The emulator opens the program as the other user, by its path: a
    // build in a directory that user may not search cannot be run so.
    const std::string reach =
        "setpriv --reuid=65534 --regid=65534 --clear-groups test -r '" + std::string(LINECHOP_SIM) + "'";
    if (std::system(reach.c_str()) != 0) GTEST_SKIP() << "the build is not readable by the user nobody";
#endif
    ScratchDir dir;
    const fs::path home = dir.path() / "home", work = home / "w";
    fs::create_directories(work);
    fs::permissions(home, fs::perms::owner_all);
    fs::permissions(work, fs::perms::all);
    std::ofstream(work / "IN.TXT", std::ios::binary) << kInput;
    fs::current_path(work);
    const int status = Spawn(Words({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                                   ProgramCommand(LINECHOP_SIM), {"in.txt/x/30"}),
                             dir.path() / "log.txt");
    EXPECT_EQ(status, 0) << Read(dir.path() / "log.txt");
    ExpectPiecesHere();
    // The user could not have named the file from the root.
    EXPECT_NE(Spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat", (work / "IN.TXT").string()},
                    dir.path() / "cat.txt"),
              0);
}

// Made and removed one level at a time: no path of it is ever handed to the system whole.
class DeepDirectory {
public:
    DeepDirectory(int levels, const std::string& name) : levels_(levels), name_(name) {
        for (int k = 0; k < levels_; ++k)
            if (::mkdir(name_.c_str(), 0755) != 0 || ::chdir(name_.c_str()) != 0) ADD_FAILURE() << "level " << k;
    }
    ~DeepDirectory() {
        for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path().filename());
        for (int k = 0; k < levels_; ++k)
            if (::chdir("..") != 0 || ::rmdir(name_.c_str()) != 0) ADD_FAILURE() << "removing level " << k;
    }

private:
    int levels_;
    std::string name_;
};

TEST(WorkingDirectory, DeeperThanThePathLimit) {
    ScratchDir dir;
    {
        const std::string name(200, 'd');
        DeepDirectory deep(PATH_MAX / 200 + 4, name);
        char buffer[PATH_MAX];
        ASSERT_EQ(::getcwd(buffer, sizeof buffer), nullptr);  // too deep for the path of it
        std::ofstream("IN.TXT", std::ios::binary) << kInput;
        const int status = Spawn(Words({}, ProgramCommand(LINECHOP_SIM), {"in.txt/x/30"}), dir.path() / "log.txt");
        EXPECT_EQ(status, 0) << Read(dir.path() / "log.txt");
        ExpectPiecesHere();
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"log.txt"});
}

}  // namespace
}  // namespace linechop::testing
