// Sequential text files: the line rules at every block size, the end of the
// input, the errors of opening, reading and writing, already-open files by
// identity, truncation of an existing output file, and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/signals.h"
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
using testing::kCannotDropPrivileges;
using testing::LineCase;
using testing::LineCases;
using testing::Repeat;
using testing::RunInChild;
using testing::ScratchDir;

// Sizes 1, 2, 3 and 7 make CR LF pairs and long lines fall across block edges in many ways. 0 is
// what FileRun passes when a test asks for no size of its own.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 512, 0};

// One run's machine on the simulated host, with an optional block size.
struct FileRun {
    // The members are built before this body runs, in the order they are declared. host has to
    // stay above m, because m is built on it and must also be destroyed first.
    explicit FileRun(std::size_t blockSize = 0) { SetFileBlockSize(m, blockSize); }
    SimHost host{SimOptions{}};
    Machine m{host, ""};
};

// Every line of the file, reading while AtEndOfFile says more is there
// (asked twice each time: asking takes nothing).
std::vector<std::string> ReadLines(const std::string& name, std::size_t blockSize) {
    FileRun run(blockSize);
    OpenTextFile(run.m, name, 1, FileMode::Input);
    std::vector<std::string> lines;
    // The text starts filled, so a read that appended to it, or left it alone for an empty line,
    // would show up in the result.
    Text line = "left over";
    while (AtEndOfFile(run.m, 1) == 0 && AtEndOfFile(run.m, 1) == 0) {
        ReadTextLine(run.m, 1, line);
        lines.push_back(line);
    }
    CloseFile(run.m, {1});
    return lines;
}

TEST(TextFileLines, TableAtEveryBlockSize) {
    ScratchDir dir;
    for (const LineCase& c : LineCases()) {
        dir.write("IN.TXT", c.input);
        for (std::size_t blockSize : kBlockSizes) {
            EXPECT_EQ(ReadLines("IN.TXT", blockSize), c.lines) << c.what << ", block size " << blockSize;
        }
    }
}

TEST(TextFileLines, AtEndOfFileStaysTrueAndReadingOnIsAnError) {
    ScratchDir dir;
    // The octal escape \032 is Ctrl-Z and ends after three digits, so the B behind it stays a
    // letter; a hex escape would have swallowed it. The line "B" lies after the end mark and must
    // never be delivered.
    dir.write("IN.TXT", "A\r\n\032B\r\n");
    FileRun run;
    Text line;
    OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
    ReadTextLine(run.m, 1, line);
    // The end is told as -1, not 1, and asking again must not move past the Ctrl-Z.
    EXPECT_EQ(AtEndOfFile(run.m, 1), -1);
    EXPECT_EQ(AtEndOfFile(run.m, 1), -1);
    EXPECT_EQ(ErrorOf([&] { ReadTextLine(run.m, 1, line); }), 62);
}

// Lines written at every block size come out as the lines, each with CR LF,
// bytes untranslated, no Ctrl-Z at the end.
TEST(TextFileWrite, LinesGetCarriageReturnAndLineFeed) {
    ScratchDir dir;
    // The explicit length 18 is needed because the literal holds a zero byte that would otherwise
    // end the string: 8 letters, CR, LF, zero, Ctrl-Z and 6 more characters. The line of 1500 is
    // longer than every nonzero block size, so it goes out in several pieces.
    std::vector<std::string> lines = {"X", "", std::string("embedded\r\n\0\x1A bytes", 18), Repeat('w', 1500), "end"};
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    for (std::size_t blockSize : kBlockSizes) {
        FileRun run(blockSize);
        OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
        for (const std::string& line : lines) WriteTextLine(run.m, 2, line);
        CloseFile(run.m, {2});
        EXPECT_EQ(dir.read("OUT.TXT"), expected) << "block size " << blockSize;
    }
}

TEST(TextFileWrite, ExistingFileOpenedAndClosedIsLeftEmpty) {
    ScratchDir dir;
    for (bool closeAll : {false, true}) {
        // Nothing is written to the file in this test, so it is opening and closing alone that
        // must empty it. Both ways of closing are tried, since each has to do the cutting when no
        // block went out before.
        dir.write("OLD.TXT", Repeat('o', 10000));
        FileRun run;
        OpenTextFile(run.m, "OLD.TXT", 2, FileMode::Output);
        if (closeAll) CloseAllFiles(run.m);
        else CloseFile(run.m, {2});
        EXPECT_EQ(dir.read("OLD.TXT"), "") << (closeAll ? "CloseAllFiles" : "CloseFile");
    }
}

TEST(TextFileWrite, ExistingContentStaysUntilTheFirstBlockGoesOut) {
    ScratchDir dir;
    const std::string old = Repeat('o', 10000);
    dir.write("OLD.TXT", old);
    FileRun run(512);
    OpenTextFile(run.m, "OLD.TXT", 2, FileMode::Output);
    WriteTextLine(run.m, 2, Repeat('n', 508));  // 510 bytes: the block is not full yet
    EXPECT_EQ(dir.read("OLD.TXT"), old);
    WriteTextLine(run.m, 2, "more");  // the block goes out, cut first
    // The 510 bytes waiting leave room for two more, so "mo" completes the block of 512 and goes
    // out with it, while "re" and its CR LF wait for the close. None of the 10000 old bytes may
    // remain behind the block.
    EXPECT_EQ(dir.read("OLD.TXT"), Repeat('n', 508) + "\r\nmo");
    CloseFile(run.m, {2});
    EXPECT_EQ(dir.read("OLD.TXT"), Repeat('n', 508) + "\r\nmore\r\n");
}

TEST(TextFileWrite, NewFileTakesTheNameAsWrittenAndAnExistingOneIsReusedInAnyCase) {
    ScratchDir dir;
    dir.write("nt002.out", "old");
    FileRun run;
    OpenTextFile(run.m, "NT001.OUT", 2, FileMode::Output);
    OpenTextFile(run.m, "NT002.OUT", 3, FileMode::Output);
    WriteTextLine(run.m, 3, "new");
    CloseAllFiles(run.m);
    // The new file has the capitals it was asked for, while the existing one keeps its small
    // letters and gets no twin in capitals.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"NT001.OUT", "nt002.out"}));
    EXPECT_EQ(dir.read("nt002.out"), "new\r\n");
}

// An output name that is a symbolic link: the new file takes the link's
// place and what it leads to is never written, unless it is the input (55).
// A name that is no file (a directory, a FIFO, a socket, a device, or a link
// to one) is refused at once, without waiting on it, and stays as it was.
TEST(TextFileWrite, OutputNamesThatAreLinksOrNoFiles) {
    // An error of 0 means that the piece must be written. With any other number the entry must be
    // left exactly as prepare made it.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int error;
        const char* entry;   // the name the piece is found under
        const char* reader;  // a FIFO the test reads meanwhile, or nullptr
    };
    // Both helpers return closures that run later, once the case's own scratch directory is there,
    // because their names are relative. They keep the bare pointers, so the names passed in must
    // outlive the table, as string literals do.
    auto link = [](const char* to, const char* name) { return [=] { std::filesystem::create_symlink(to, name); }; };
    auto fifo = [](const char* name) { return [=] { ASSERT_EQ(::mkfifo(name, 0644), 0); }; };
    // clang-format off
    const std::vector<Case> cases = {
        {"a link to a file", link("OUTSIDE/TARGET", "NT002.OUT"), 0, "NT002.OUT", nullptr},
        {"a link in other letters", link("OUTSIDE/TARGET", "nt002.out"), 0, "nt002.out", nullptr},
        {"a link that leads nowhere", link("OUTSIDE/NONE", "NT002.OUT"), 0, "NT002.OUT", nullptr},
        {"a link that loops", link("NT002.OUT", "NT002.OUT"), 0, "NT002.OUT", nullptr},
        {"a link to the input", link("IN.TXT", "NT002.OUT"), 55, "NT002.OUT", nullptr},
        {"a directory", [] { std::filesystem::create_directory("NT002.OUT"); }, 75, "NT002.OUT", nullptr},
        {"a link to a directory", link("OUTSIDE", "NT002.OUT"), 75, "NT002.OUT", nullptr},
        {"a FIFO nobody reads", fifo("NT002.OUT"), 75, "NT002.OUT", nullptr},
        {"a FIFO someone reads", fifo("NT002.OUT"), 75, "NT002.OUT", "NT002.OUT"},
        {"a link to a FIFO someone reads", [=] { fifo("OUTSIDE/PIPE")(); link("OUTSIDE/PIPE", "NT002.OUT")(); },
         75, "NT002.OUT", "OUTSIDE/PIPE"},
        {"a socket", [] {
             // Binding is what makes the directory entry, and closing the descriptor does not
             // remove it. The case therefore meets a socket file that nobody listens on.
             const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, "NT002.OUT");
             ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(socket);
         }, 75, "NT002.OUT", nullptr},
        {"a link to a device", link("/dev/null", "NT002.OUT"), 75, "NT002.OUT", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("IN.TXT", "input\r\n");
        // OUTSIDE holds what the links lead to, so a write that followed a link would show there.
        std::filesystem::create_directory(dir.path() / "OUTSIDE");
        dir.write("OUTSIDE/TARGET", "target\r\n");
        const std::vector<std::string> outside = {"TARGET"};
        c.prepare();
        struct stat before {};
        // lstat looks at the entry itself and not at what a link leads to. It also stops the test
        // if prepare failed, since an ASSERT inside a lambda only leaves that lambda.
        ASSERT_EQ(::lstat(c.entry, &before), 0);
        // O_NONBLOCK lets the open return although the FIFO has no writer yet, and keeps the read
        // at the end of the case from waiting. With a reader present, opening the FIFO for writing
        // would succeed, so the refusal cannot rest on a failing open.
        const int reader = c.reader != nullptr ? ::open(c.reader, O_RDONLY | O_NONBLOCK) : -1;
        FileRun run;
        // The input stays open as file 1 while the piece is opened. That is why a link to it gives
        // 55 instead of being replaced like the other links to files.
        OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
        OpenTextFile(run.m, "NT001.OUT", 2, FileMode::Output);  // so that NT002.OUT is a later piece
        CloseFile(run.m, {2});
        EXPECT_EQ(ErrorOf([&] {
                      OpenTextFile(run.m, "NT002.OUT", 2, FileMode::Output);
                      WriteTextLine(run.m, 2, "new");
                      CloseAllFiles(run.m);
                  }),
                  c.error);
        struct stat after {};
        ASSERT_EQ(::lstat(c.entry, &after), 0);
        if (c.error == 0) {
            // The entry was a link before and must now be a regular file of its own, under the
            // spelling the link had.
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(dir.read(c.entry), "new\r\n");
        } else {
            // The same inode and mode show that the entry was not removed and made again under its
            // name.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        EXPECT_EQ(dir.read("OUTSIDE/TARGET"), "target\r\n");
        EXPECT_EQ(dir.read("IN.TXT"), "input\r\n");
        // Writing through the link that leads nowhere would have created this file.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "OUTSIDE" / "NONE"));
        if (reader >= 0) {
            char byte = 0;
            // 0 means no writer is left and -1 that nothing is there to read. Only a result of 1
            // would show that a byte got into the FIFO.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO was written";
            ::close(reader);
        }
    }
}

// Piece after piece in one directory: the lookup keeps up with files made
// or removed meanwhile by others, and with the ones it made itself.
TEST(TextFileWrite, LookupKeepsUpWithTheDirectory) {
    ScratchDir dir;
    FileRun run;
    // All pieces go through one run and one file number, so anything kept from an earlier lookup
    // would be put to the test by the next one.
    auto piece = [&](const char* name, const char* text) {
        OpenTextFile(run.m, name, 2, FileMode::Output);
        WriteTextLine(run.m, 2, text);
        CloseFile(run.m, {2});
    };
    piece("NT001.OUT", "one");
    dir.write("nt002.out", "old");
    piece("NT002.OUT", "two");
    // Small letters must find the NT001.OUT that this run made itself, and write over it.
    piece("nt001.out", "one again");
    // With the small-letter file gone, the next NT002.OUT has nothing to reuse and is created in
    // capitals. Nt003.out appears at the same time and must be found under its mixed letters.
    std::filesystem::remove(dir.path() / "nt002.out");
    dir.write("Nt003.out", "old");
    piece("NT002.OUT", "two again");
    piece("NT003.OUT", "three");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"NT001.OUT", "NT002.OUT", "Nt003.out"}));
    EXPECT_EQ(dir.read("NT001.OUT"), "one again\r\n");
    EXPECT_EQ(dir.read("NT002.OUT"), "two again\r\n");
    EXPECT_EQ(dir.read("Nt003.out"), "three\r\n");
}

// Pieces one after the other in a subdirectory: each is the file its name
// finds at the moment it is opened, whatever became of the directories on
// its way since the piece before.
TEST(TextFileWrite, EachPieceIsLookedUpAnew) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "TOP" / "SUB");
    FileRun run;
    // Gives the error number of the whole open, write and close, or 0 if all three went through.
    auto piece = [&](const char* name, const char* text) {
        return ErrorOf([&] {
            OpenTextFile(run.m, name, 2, FileMode::Output);
            WriteTextLine(run.m, 2, text);
            CloseFile(run.m, {2});
        });
    };
    EXPECT_EQ(piece("TOP\\SUB\\NT001.OUT", "one"), 0);
    OpenTextFile(run.m, "TOP\\SUB\\NT002.OUT", 2, FileMode::Output);
    // The same file in other letters is still known as open when it lies in a subdirectory.
    EXPECT_EQ(ErrorOf([&] { OpenTextFile(run.m, "top\\sub\\nt002.out", 3, FileMode::Output); }), 55);
    CloseFile(run.m, {2});
    for (const char* moved : {"SUB", "TOP"}) {  // the directory itself, then the one above it
        SCOPED_TRACE(moved);
        const std::filesystem::path from =
            moved == std::string("SUB") ? dir.path() / "TOP" / "SUB" : dir.path() / "TOP";
        // The directory leaves its place between two pieces of the same run. Opening must then
        // fail with 76 and not reach the moved directory, and must work again as soon as it is
        // back.
        std::filesystem::rename(from, dir.path() / "MOVED");
        EXPECT_EQ(piece("TOP\\SUB\\NT003.OUT", "three"), 76);
        std::filesystem::rename(dir.path() / "MOVED", from);
        EXPECT_EQ(piece("TOP\\SUB\\NT003.OUT", "three"), 0);
        // Removed so that the second round also starts without this piece.
        std::filesystem::remove(dir.path() / "TOP" / "SUB" / "NT003.OUT");
    }
    EXPECT_EQ(dir.read("TOP/SUB/NT001.OUT"), "one\r\n");
    // Nothing but TOP may be left at this level: the failed opens made no directory or file in
    // place of the missing path.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"TOP"});
}

TEST(TextFileClose, UnknownNumbersArePassedOver) {
    ScratchDir dir;
    FileRun run;
    OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
    WriteTextLine(run.m, 2, "kept");
    // 7 is a number not in use, while 0 and 300 are ones that opening would refuse. None of them
    // raises an error or touches file 2.
    CloseFile(run.m, {7, 0, 300});
    EXPECT_EQ(OpenFileCount(run.m), 1);
    // An empty list closes every open file, and the line still waiting in the block goes out with
    // it.
    CloseFile(run.m, {});
    EXPECT_TRUE(OpenFileCount(run.m) == 0);
    EXPECT_EQ(dir.read("OUT.TXT"), "kept\r\n");
}

// Each error number reached by a situation that can really happen.
TEST(TextFileErrors, Table) {
    ScratchDir dir;
    dir.write("IN.TXT", "line\r\n");
    dir.write("LONG.TXT", Repeat('l', 40000) + "\r\n");
    // The longest text has 32767 characters, so this is one too many. The file has no CR LF at
    // all, so the error must come from the length alone.
    dir.write("LIMIT.TXT", Repeat('l', 32768));
    std::filesystem::create_directory(dir.path() / "SUB");

    struct Case {
        const char* what;
        std::function<void(Machine&)> operation;
        int error;
    };
    // These helpers build operations that run only in the loop below. They capture by value
    // because arguments such as the name of 300 letters are temporaries, gone by then.
    auto open = [](std::string name, int number, FileMode mode) {
        return [=](Machine& m) { OpenTextFile(m, name, number, mode); };
    };
    auto onInput = [](const std::function<void(Machine&)>& then) {
        return [=](Machine& m) {
            OpenTextFile(m, "IN.TXT", 1, FileMode::Input);
            then(m);
        };
    };
    auto onOutput = [](const std::function<void(Machine&)>& then) {
        return [=](Machine& m) {
            OpenTextFile(m, "OUT.TXT", 2, FileMode::Output);
            then(m);
        };
    };
    // The closures in the table hold this by reference, so it has to be declared before them and
    // outlive the loop.
    Text line;
    // The same mistake can give different numbers by mode: a directory is 53 as input but 75 as
    // output. Reading from an output file counts as reading past the end, 62, while writing to an
    // input file or asking it for its end the wrong way round is 54.
    const std::vector<Case> cases = {
        {"empty name", open("", 1, FileMode::Input), 52},
        {"a refused character", open("A+B.TXT", 1, FileMode::Output), 64},
        {"a wildcard", open("*.TXT", 1, FileMode::Input), 64},
        {"above the root", open("\\..\\IN.TXT", 1, FileMode::Input), 64},
        {"a device name", open("lpt1:", 1, FileMode::Output), 68},
        {"another drive", open("D:IN.TXT", 1, FileMode::Input), 68},
        {"file number 0", open("IN.TXT", 0, FileMode::Input), 52},
        {"file number 256", open("IN.TXT", 256, FileMode::Input), 52},
        {"number in use", onInput([](Machine& m) { OpenTextFile(m, "OUT.TXT", 1, FileMode::Output); }), 55},
        {"missing directory, input", open("NODIR\\IN.TXT", 1, FileMode::Input), 76},
        {"missing directory, output", open("NODIR\\OUT.TXT", 2, FileMode::Output), 76},
        {"a file used as a directory", open("IN.TXT\\X.TXT", 2, FileMode::Output), 76},
        {"missing input", open("NONE.TXT", 1, FileMode::Input), 53},
        {"directory as input", open("SUB", 1, FileMode::Input), 53},
        {"the current directory as input", open("C:", 1, FileMode::Input), 53},
        {"directory as output", open("sub", 2, FileMode::Output), 75},
        {"a name too long for the host", open(std::string(300, 'n') + ".TXT", 2, FileMode::Output), 64},
        {"a device as output", open("\\DEV\\NULL", 2, FileMode::Output), 75},
        {"a line too long for a text",
         [&line](Machine& m) {
             OpenTextFile(m, "LONG.TXT", 1, FileMode::Input);
             ReadTextLine(m, 1, line);
         },
         5},
        {"one character past the longest text",
         [&line](Machine& m) {
             OpenTextFile(m, "LIMIT.TXT", 1, FileMode::Input);
             ReadTextLine(m, 1, line);
         },
         5},
        {"reading past the end", onInput([&line](Machine& m) {
             // The file has a single line, so the first read succeeds and the second raises the
             // error.
             ReadTextLine(m, 1, line);
             ReadTextLine(m, 1, line);
         }),
         62},
        {"reading an output file", onOutput([&line](Machine& m) { ReadTextLine(m, 2, line); }), 62},
        {"reading a number not open", [&line](Machine& m) { ReadTextLine(m, 3, line); }, 52},
        {"end test on an output file", onOutput([](Machine& m) { AtEndOfFile(m, 2); }), 54},
        {"end test on a number not open", [](Machine& m) { AtEndOfFile(m, 1); }, 52},
        {"writing an input file", onInput([](Machine& m) { WriteTextLine(m, 1, "x"); }), 54},
        {"writing a number not open", [](Machine& m) { WriteTextLine(m, 2, "x"); }, 52},
    };
    for (const Case& c : cases) {
        FileRun run;
        EXPECT_EQ(ErrorOf([&] { c.operation(run.m); }), c.error) << c.what;
        // No file may be open after the error, not even one that the case had opened successfully
        // before it.
        EXPECT_TRUE(OpenFileCount(run.m) == 0) << c.what;
    }
    EXPECT_EQ(dir.read("IN.TXT"), "line\r\n");
}

// Output on a file open under another number, whatever the spelling.
TEST(TextFileErrors, AlreadyOpenIsDecidedByTheFilesIdentity) {
    ScratchDir dir;
    dir.write("IN.TXT", "input\r\n");
    std::filesystem::create_directory(dir.path() / "SUB");
    std::filesystem::create_symlink("IN.TXT", dir.path() / "LINK.TXT");
    // A hard link shares the file but not its path, so no comparison of names or resolved paths
    // could tell that it is the input.
    std::filesystem::create_hard_link(dir.path() / "IN.TXT", dir.path() / "HARD.TXT");
    std::string absolute = dir.path().string() + "/IN.TXT";
    std::string backslashed = absolute;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    // The spellings differ in letters, drive, separators, detours through SUB and links, and all
    // of them lead to the one file open as number 1.
    for (const std::string& spelling :
         {std::string("IN.TXT"), std::string("in.txt"), std::string("C:IN.TXT"), "c:" + backslashed, absolute,
          std::string(".\\IN.TXT"), std::string("SUB\\..\\IN.TXT"), std::string("LINK.TXT"), std::string("hard.txt")}) {
        FileRun run;
        OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
        EXPECT_EQ(ErrorOf([&] { OpenTextFile(run.m, spelling, 2, FileMode::Output); }), 55) << spelling;
        // The refusal has to come before anything cuts the file.
        EXPECT_EQ(dir.read("IN.TXT"), "input\r\n") << spelling;
    }
    FileRun run;
    OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
    // The rule also holds between two output files, here before a line was written to either.
    EXPECT_EQ(ErrorOf([&] { OpenTextFile(run.m, "out.txt", 3, FileMode::Output); }), 55);
    // Two inputs on one file are allowed.
    FileRun reading;
    OpenTextFile(reading.m, "IN.TXT", 1, FileMode::Input);
    OpenTextFile(reading.m, "LINK.TXT", 2, FileMode::Input);
    EXPECT_EQ(OpenFileCount(reading.m), 2);
}

// The superuser passes every access check: these run as the user nobody.
TEST(TextFileErrors, AccessRefusedIs75AfterTheAlreadyOpenTest) {
    // The child runs as another user, so the directory is opened to it while the modes close the
    // entries: 0444 refuses writing, 0200 refuses reading, and 0555 refuses new names in RODIR.
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    dir.write("RO.TXT", "read only\r\n");
    ::chmod((dir.path() / "RO.TXT").c_str(), 0444);
    dir.write("SECRET.TXT", "unreadable\r\n");
    ::chmod((dir.path() / "SECRET.TXT").c_str(), 0200);
    std::filesystem::create_directory(dir.path() / "RODIR");
    ::chmod((dir.path() / "RODIR").c_str(), 0555);
    struct Case {
        const char* name;
        FileMode mode;
        bool inputOpen;  // RO.TXT is open as file 1
        int error;
    };
    // In the last case both errors apply, as RO.TXT is open and also refuses writing. 55 must win
    // over 75.
    for (Case c : {Case{"RO.TXT", FileMode::Output, false, 75}, Case{"RODIR\\NEW.TXT", FileMode::Output, false, 75},
                   Case{"secret.txt", FileMode::Input, false, 75},
                   Case{"ro.txt", FileMode::Output, true, 55}}) {  // already open is told first
        int result = RunInChild(
            [&] {
                // Checks from inside the child that the change of user took effect: RO.TXT must
                // refuse writing and the directory must let the child in. Otherwise the numbers
                // below would say nothing, and the test is skipped.
                if (::access("RO.TXT", W_OK) == 0 || ::access(".", X_OK) != 0) return kCannotDropPrivileges;
                FileRun run;
                return ErrorOf([&] {
                    if (c.inputOpen) OpenTextFile(run.m, "RO.TXT", 1, FileMode::Input);
                    OpenTextFile(run.m, c.name, 2, c.mode);
                });
            },
            true);
        if (result == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(result, c.error) << c.name;
    }
    EXPECT_EQ(dir.read("RO.TXT"), "read only\r\n");
    // The refused output must not leave an empty file behind.
    EXPECT_FALSE(dir.exists("RODIR/NEW.TXT"));
}

TEST(TextFileErrors, NoHandleLeftIs67) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need a free descriptor now and then.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    ScratchDir dir;
    dir.write("IN.TXT", "x\r\n");
    for (FileMode mode : {FileMode::Input, FileMode::Output}) {
        // The limit applies to the whole process, so it is set in a child that ends with it.
        int result = RunInChild([&] {
            // dup returns the lowest free descriptor, so all numbers below it are taken. If that
            // is 3, a limit of 3 allows only 0 to 2 and the next open finds no descriptor.
            int lowestFree = ::dup(0);
            ::close(lowestFree);
            rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
            FileRun run;
            return ErrorOf([&] { OpenTextFile(run.m, "IN.TXT", 1, mode); });
        });
        EXPECT_EQ(result, 67);
    }
}

// A running program's file cannot be opened for writing.
TEST(TextFileErrors, BusyFileIs70) {
    ScratchDir dir;
    std::error_code error;
    // A copy is run so that the busy program lies in the scratch directory, where the test may
    // write to it and only its being busy stands in the way.
    if (!std::filesystem::copy_file("/bin/sleep", dir.path() / "SLEEPER", error)) GTEST_SKIP() << "no /bin/sleep";
    pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::execl((dir.path() / "SLEEPER").c_str(), "SLEEPER", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the copy runs (its text is then busy).
    const std::filesystem::path exe = "/proc/" + std::to_string(sleeper) + "/exe";
    // Until the child has passed execl, this link still names the test program itself. The wait is
    // bounded: 500 rounds of 2 milliseconds, about one second.
    for (int i = 0; i < 500 && std::filesystem::read_symlink(exe, error) != dir.path() / "SLEEPER"; ++i) ::usleep(2000);
    FileRun run;
    int number = ErrorOf([&] { OpenTextFile(run.m, "sleeper", 2, FileMode::Output); });
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(number, 70);
}

// The file size limit makes a block write come up short, then fail.
TEST(TextFileErrors, ShortWriteClosesTheFileAndIs61) {
    ScratchDir dir;
    // The ignored signal and the size limit both belong to the process, so they are kept in a
    // child. Without ignoring SIGXFSZ, passing the limit would kill the child before the write
    // could report an error.
    int result = RunInChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The first block of 512 bytes fits and the second only up to 488, which is the short
        // write. The 100 lines of 23 bytes with their CR LF would need 2300.
        rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
        FileRun run(512);
        int error = ErrorOf([&] {
            OpenTextFile(run.m, "BIG.TXT", 2, FileMode::Output);
            for (int i = 0; i < 100; ++i) WriteTextLine(run.m, 2, "twenty-two characters");
        });
        // One number carries both results out of the child: the error if the file was closed, or 1
        // if it was still open.
        return OpenFileCount(run.m) == 0 ? error : 1;
    });
    EXPECT_EQ(result, 61);
    // The part of the second block that fitted is kept, so the file ends exactly at the limit.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "BIG.TXT"), 1000u);
}

// A read interrupted by a signal is taken up again, not reported.
TEST(TextFileRead, InterruptedReadIsRetried) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The writer holds back its line for 100 milliseconds, so the parent is already waiting in its
    // read when the alarm comes.
    pid_t writer = ::fork();
    if (writer == 0) {
        ::close(pipeEnds[0]);
        ::usleep(100000);
        const char text[] = "late\r\n";
        ::_exit(::write(pipeEnds[1], text, sizeof text - 1) == sizeof text - 1 ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    struct sigaction quiet {
    }, previous{};
    // The handler does nothing but must exist, since an ignored signal would not interrupt the
    // read. sa_flags stays zero, without SA_RESTART, so the system does not take up the read by
    // itself.
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ::sigaction(SIGALRM, &quiet, &previous);
    // No repeat interval and a first delay of 10000 microseconds: the alarm comes once after 10
    // milliseconds, well before the writer's line.
    itimerval soon{{0, 0}, {0, 10000}};
    ::setitimer(ITIMER_REAL, &soon, nullptr);

    FileRun run;
    Text line;
    // This path opens the read end of the pipe by name. The capitals work because existing names
    // are found in any case.
    std::string name = "\\PROC\\SELF\\FD\\" + std::to_string(pipeEnds[0]);
    int error = ErrorOf([&] {
        OpenTextFile(run.m, name, 1, FileMode::Input);
        ReadTextLine(run.m, 1, line);
    });
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(pipeEnds[0]);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(line, "late");
}

// A terminating signal noted meanwhile ends the run at the next block, with
// the files closed and what was written kept.
TEST(TextFileRead, SignalEndsTheRunAtTheNextBlock) {
    ScratchDir dir;
    dir.write("IN.TXT", "A\r\nB\r\n");
    SimOptions options;
    // FileRun builds its host with default options, so this test sets up host and machine by
    // itself.
    options.watchSignals = true;
    SimHost host(options);
    Machine m(host, "");
    OpenTextFile(m, "IN.TXT", 1, FileMode::Input);
    OpenTextFile(m, "OUT.TXT", 2, FileMode::Output);
    WriteTextLine(m, 2, "written");
    // This must come before the raise, because the default action of SIGTERM would end the test
    // program.
    InstallTerminationHandlers();
    ::raise(SIGTERM);
    Text line;
    // Nothing of the input has been read yet, so this read needs a block, and that is where the
    // noted signal is acted on.
    int status = ErrorOf([&] { ReadTextLine(m, 1, line); });
    // The noted signal and the handlers belong to the whole process. Both are reset before the
    // checks so that tests run later in it do not end the same way.
    ForgetTerminationSignal();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signalNumber, SIG_DFL);
    // ErrorOf hands back the exit status here: SIGTERM is 15, so 143.
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(OpenFileCount(m), 0);
    // The line was still waiting in its block when the signal came, so closing the files at the
    // end of the run must write it out.
    EXPECT_EQ(dir.read("OUT.TXT"), "written\r\n");
}

}  // namespace
}  // namespace linechop
