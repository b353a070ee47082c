// The system utilities: file tests, deletion, the directory search and its
// record, the choice key and the counted seconds.
#include "toolkit/dos_utils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/signals.h"
#include "host/sim_host.h"
#include "runtime/run_end.h"
#include "support/child_process.h"
#include "support/scenario.h"

namespace linechop {
namespace {

using testing::kCannotDropPrivileges;
using testing::RunInChild;
using testing::ScratchDir;

// Checks the file, search, keyboard and timing utilities against real files and a simulated host.
// The fixture's helpers turn results passed back through reference parameters into return values,
// so a test can compare them in one expression. The search tests share m.searchRecord: Find fills
// it and Found reads the name back out, so their order matters. host is declared before m because
// m is built from it.
struct DosUtils : ::testing::Test {
    ScratchDir dir;
    SimHost host{SimOptions{}};
    Machine m{host, ""};

    std::int16_t Exists(const Text& name) {
        // 7 is neither of the expected answers, -1 and 0, so a call that leaves the result
        // unwritten fails the comparison.
        std::int16_t exists = 7;
        FileExists(m, name, exists);
        return exists;
    }
    std::int16_t Delete(const Text& name) {
        std::int16_t status = 99;
        DeleteFile(m, name, status);
        return status;
    }
    std::int16_t Find(const Text& pattern, std::int16_t attribute = 0) {
        std::int16_t status = 99;
        FindFirstFile(m, pattern, attribute, status);
        return status;
    }
    // The name in the search record, as the collision dialog takes it.
    Text Found() {
        // Twelve blanks have room for the longest 8.3 name. The name is written over them in
        // place, so the returned length is what cuts off the leftover blanks.
        Text name(12, ' ');
        std::int16_t length = 0;
        FoundFileName(m, name, length);
        return name.substr(0, static_cast<std::size_t>(length));
    }
};

// The lowest free descriptor: the same before and after means nothing stayed open.
int LowestFreeDescriptor() {
    // dup returns the lowest unused number. If 3 is free before the calls and one of them leaks a
    // descriptor, the next probe gives 4.
    int fd = ::dup(0);
    ::close(fd);
    return fd;
}

TEST_F(DosUtils, FileExistsOpensForReadingOnlyFiles) {
    dir.write("IN.TXT", "x");
    std::filesystem::create_directory(dir.path() / "SUB");
    ASSERT_EQ(::mkfifo((dir.path() / "PIPE").c_str(), 0644), 0);
    struct Case {
        std::string name;
        std::int16_t exists;
    };
    // The explicit length 8 keeps the NUL inside the string; built from a plain literal it would
    // stop at IN.TXT and the case would test nothing new. The expected -1 shows that the name ends
    // at the NUL.
    const std::vector<Case> cases = {
        {"", 0},         {"IN.TXT", -1},  {"in.txt", -1},   {"C:IN.TXT", -1},
        {"NONE.TXT", 0}, {"SUB", 0},      {"SUB\\", 0},     {"C:", 0},
        {"CONS:", 0},    {"D:IN.TXT", 0}, {"IN.TXT\\X", 0}, {std::string("IN.TXT\0X", 8), -1},
        {"IN*.TXT", 0},  {"PIPE", -1},  // a pipe with no writer does not hold the test up
    };
    int freeBefore = LowestFreeDescriptor();
    for (const Case& c : cases) EXPECT_EQ(Exists(c.name), c.exists) << c.name;
    EXPECT_EQ(LowestFreeDescriptor(), freeBefore);
}

TEST_F(DosUtils, FileExistsAnswersNoForAFileThatCannotBeRead) {
    ::chmod(dir.path().c_str(), 0755);
    dir.write("SECRET.TXT", "x");
    ::chmod((dir.path() / "SECRET.TXT").c_str(), 0200);
    // Root passes permission checks whatever the mode says, so the check runs in a child without
    // those rights. Its outcome comes back as the returned number.
    int result = RunInChild(
        [this] {
            // If the file is still readable here, mode 0200 has no effect and the result would
            // mean nothing, so the test is skipped instead of failing.
            if (::access("SECRET.TXT", R_OK) == 0) return kCannotDropPrivileges;
            return Exists("SECRET.TXT") == 0 ? 0 : 1;
        },
        true);
    if (result == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(result, 0);
}

TEST_F(DosUtils, DeleteFileStatuses) {
    dir.write("Old001.out", "x");
    std::filesystem::create_directory(dir.path() / "SUB");
    EXPECT_EQ(Delete(""), 2);
    EXPECT_EQ(Delete("NONE.TXT"), 2);
    EXPECT_EQ(Delete("NODIR\\X.TXT"), 3);
    EXPECT_EQ(Delete("SUB"), 5);
    EXPECT_EQ(Delete("LPT1:"), 5);
    // Refused because of the drive, which leaves the file in place for the next call. That call
    // also has to match OLD001.OUT to the stored Old001.out.
    EXPECT_EQ(Delete("D:OLD001.OUT"), 15);
    EXPECT_EQ(Delete("OLD001.OUT"), 0);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"SUB"});
}

TEST_F(DosUtils, DeleteFileKeepsAReadOnlyFileWhoeverAsks) {
    dir.write("KEEP001.OUT", "x");
    ::chmod((dir.path() / "KEEP001.OUT").c_str(), 0444);
    // Unix lets a file be unlinked when its directory is writable, whatever the file's own mode,
    // so status 5 has to come from a look at the file itself.
    EXPECT_EQ(Delete("KEEP001.OUT"), 5);
    EXPECT_TRUE(dir.exists("KEEP001.OUT"));
    ::chmod((dir.path() / "KEEP001.OUT").c_str(), 0644);
    EXPECT_EQ(Delete("KEEP001.OUT"), 0);
}

// The file being split may be named like an old piece: no name of it is
// deleted, whichever name the run was given for it.
TEST_F(DosUtils, DeleteFilePassesOverTheInputUnderEveryName) {
    dir.write("NT002.OUT", "input");
    // The hard link is the same file under a second name and the symbolic link leads to it, so
    // comparing names alone would not protect the input.
    std::filesystem::create_hard_link(dir.path() / "NT002.OUT", dir.path() / "HARD.OUT");
    std::filesystem::create_symlink("NT002.OUT", dir.path() / "LINK.OUT");
    dir.write("NT001.OUT", "old");
    const std::vector<std::string> all = {"HARD.OUT", "LINK.OUT", "NT001.OUT", "NT002.OUT"};
    for (const char* input : {"NT002.OUT", "nt002.out", "hard.out", "LINK.OUT", "C:.\\NT002.OUT"}) {
        SCOPED_TRACE(input);
        m.inputName = input;
        for (const char* name : {"NT002.OUT", "nt002.out", "HARD.OUT", "link.out"}) EXPECT_EQ(Delete(name), 5) << name;
        EXPECT_EQ(dir.list(), all);
        EXPECT_EQ(dir.read("NT002.OUT"), "input");
    }
    EXPECT_EQ(Delete("NT001.OUT"), 0);
    m.inputName = "NT001.OUT";  // gone: nothing to pass over
    // This removes one of two hard links; the data stays reachable as NT002.OUT.
    EXPECT_EQ(Delete("HARD.OUT"), 0);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"LINK.OUT", "NT002.OUT"}));
}

TEST_F(DosUtils, DeleteFileInAReadOnlyDirectoryIsRefused) {
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directory(dir.path() / "RODIR");
    dir.write("RODIR/KEEP.TXT", "x");
    ::chmod((dir.path() / "RODIR").c_str(), 0555);
    // Here the file's own mode is not the obstacle: removing an entry needs write permission on
    // the directory, and 0555 withholds it.
    int result = RunInChild(
        [this] {
            if (::access("RODIR", W_OK) == 0) return kCannotDropPrivileges;
            return static_cast<int>(Delete("rodir\\keep.txt"));
        },
        true);
    if (result == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(result, 5);
    EXPECT_TRUE(dir.exists("RODIR/KEEP.TXT"));
}

TEST_F(DosUtils, FindFirstFileFillsTheSearchRecord) {
    dir.write("split002.out", "12345");
    dir.write("SPLIT003.OUT", "x");
    dir.write("A_LONGER_NAME.TXT", "x");
    std::filesystem::create_directory(dir.path() / "SPLIT001.OUT");
    std::filesystem::create_directory(dir.path() / "OUT");
    dir.write("OUT/NT001.OUT", "x");

    EXPECT_EQ(Find("SPLIT002.OUT"), 0);
    EXPECT_EQ(Found(), "split002.out");  // as the directory holds it
    EXPECT_EQ(m.searchRecord[26], 5);    // the size, low byte first
    EXPECT_EQ(m.searchRecord[21] & 0x10, 0);

    // Only ordinary files with attribute 0; directories with 16.
    EXPECT_EQ(Find("SPLIT???.OUT"), 0);
    // Two ordinary files match the pattern. In byte order 'S' (0x53) comes before 's' (0x73), so
    // SPLIT003.OUT precedes split002.out; ignoring case would reverse them.
    EXPECT_EQ(Found(), "SPLIT003.OUT");
    EXPECT_EQ(Find("SPLIT001.OUT"), 18);
    EXPECT_EQ(Found(), "SPLIT003.OUT");  // a failed search leaves the record
    EXPECT_EQ(Find("SPLIT001.OUT", 0x10), 0);
    EXPECT_EQ(Found(), "SPLIT001.OUT");
    EXPECT_EQ(m.searchRecord[21] & 0x10, 0x10);

    // In another directory the record holds the entry's name alone.
    EXPECT_EQ(Find("out\\nt001.out"), 0);
    EXPECT_EQ(Found(), "NT001.OUT");
    EXPECT_EQ(Find("NODIR\\NT001.OUT"), 3);

    // A name of more than twelve characters cannot stand in the record.
    EXPECT_EQ(Find("A_LONGER_NAME.TXT"), 18);
    // The pattern itself is short and does match the file, but the 17-character name it finds is
    // passed over, so the search ends with nothing.
    EXPECT_EQ(Find("A_*.TXT"), 18);

    auto before = m.searchRecord;
    EXPECT_EQ(Find(""), -1);
    EXPECT_EQ(m.searchRecord, before);
}

TEST_F(DosUtils, FoundFileNameWritesIntoTheCallersText) {
    std::int16_t length = 9;
    Text name(12, ' ');
    FoundFileName(m, name, length);  // before any search: nothing found
    EXPECT_EQ(length, 0);

    dir.write("ABCDEFGH.TXT", "x");
    dir.write("A.B", "x");
    ASSERT_EQ(Find("ABCDEFGH.TXT"), 0);
    // One character short of the 12 needed: the length becomes -1 and the text is left whole, not
    // filled with a truncated name.
    Text shortText(11, '-');
    FoundFileName(m, shortText, length);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(shortText, Text(11, '-'));
    name = Text(12, ' ');
    FoundFileName(m, name, length);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(name, "ABCDEFGH.TXT");

    ASSERT_EQ(Find("A.B"), 0);
    // Only the first three characters are replaced. The other twelve keep their x, so the caller
    // must rely on the length and not on padding.
    name = Text(15, 'x');
    FoundFileName(m, name, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(name, "A.Bxxxxxxxxxxxx");
}

TEST(ChoiceKey, TakesTheFirstAllowedKey) {
    struct Case {
        const char* keys;
        const char* allowed;
        Text key;
        std::size_t keysLeft;
    };
    // In the first case 3, x and Left are passed over, q is raised to Q and accepted, and 1 stays
    // queued. The last case shows that the allowed list is not raised: y becomes Y, which is not
    // in "yN", so N is taken. With an empty list, Esc and Enter are returned.
    for (Case c : {Case{"3x<Left>q1", "12Q", "Q", 1}, Case{"y", "YN", "Y", 0}, Case{"<F1>nY", "YN", "N", 1},
                   Case{"<Down><Esc>a", "", "\x1B", 1}, Case{"<Enter>", "", "\r", 0}, Case{"yN", "yN", "N", 0}}) {
        SimOptions options;
        options.recordWaits = true;
        std::string error;
        ASSERT_TRUE(ParseKeyScript(c.keys, options.keys, error)) << error;
        SimHost host(options);
        Machine m(host, "");
        Screen before = m.screen;
        Text key = "x";
        GetChoiceKey(m, c.allowed, key);
        EXPECT_EQ(key, c.key) << c.keys;
        EXPECT_EQ(host.keysLeft(), c.keysLeft) << c.keys;
        // One wait is recorded however many keys are passed over. The assertion also guards the
        // index below.
        ASSERT_EQ(host.waits().size(), 1u);
        EXPECT_EQ(host.waits()[0].why, PresentReason::KeyWait);
        EXPECT_TRUE(m.screen.memory == before.memory) << "no echo";
    }
}

TEST(ChoiceKey, NoKeyboardIs62AndASignalEndsTheRun) {
    SimHost host{SimOptions{}};
    Machine m(host, "");
    Text key = "x";
    int status = 0;
    try {
        GetChoiceKey(m, "YN", key);
    } catch (const RunEnded& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 62);

    SimOptions options;
    options.watchSignals = true;
    // A valid key is queued so that the signal has to win over it; if the key were taken, no
    // exception would come and status would stay 0.
    options.keys = {{'y', 0x15}};
    SimHost watching(options);
    Machine n(watching, "");
    // This must come before raise, because the default action of SIGHUP would end the test
    // process.
    InstallTerminationHandlers();
    ::raise(SIGHUP);
    status = 0;
    try {
        GetChoiceKey(n, "YN", key);
    } catch (const RunEnded& end) {
        status = end.status;
    }
    // The pending signal and the handlers belong to the whole process, so both are cleared before
    // later tests run.
    ForgetTerminationSignal();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signalNumber, SIG_DFL);
    EXPECT_EQ(status, 128 + SIGHUP);
}

TEST(CountedSeconds, EighteenTickChangesPerSecond) {
    for (std::uint16_t seconds : {0, 1, 10, 65535}) {
        SimOptions options;
        options.recordWaits = true;
        SimHost host(options);
        Machine m(host, "");
        WaitSeconds(m, seconds);
        // For 65535 seconds this is 1179630 ticks, more than a 16-bit count can hold.
        EXPECT_EQ(host.ticksElapsed(), 18u * seconds);
        EXPECT_EQ(host.waits().size(), seconds == 0 ? 0u : 1u);
    }
}

}  // namespace
}  // namespace linechop
