// Sequential text files: the line rules at every block size, the end of the
// input, the errors of opening, reading and writing, already-open files by
// identity, truncation of an existing output file, and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/host/signals.h"
#include "runtime/host/sim_host.h"
#include "runtime/run_end.h"
#include "runtime/text_files.h"
#include "support/child_process.h"
#include "support/scenario.h"

namespace linechop {
namespace {

using testing::kCannotDropPrivileges;
using testing::RunInChild;
using testing::ScratchDir;

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 512, 0};

// One run's machine on the simulated host, with an optional block size.
struct FileRun {
    explicit FileRun(std::size_t blockSize = 0) { m.files.blockSize = blockSize; }
    SimHost host{SimOptions{}};
    Machine m{host, ""};
};

// The error number an operation ends the run with, 0 if it returns.
int ErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RunEnded& end) {
        return end.status;
    }
    return 0;
}

// Every line of the file, reading while AtEndOfFile says more is there
// (asked twice each time: asking takes nothing).
std::vector<std::string> ReadLines(const std::string& name, std::size_t blockSize) {
    FileRun run(blockSize);
    OpenTextFile(run.m, name, 1, FileMode::Input);
    std::vector<std::string> lines;
    Text line = "left over";
    while (AtEndOfFile(run.m, 1) == 0 && AtEndOfFile(run.m, 1) == 0) {
        ReadTextLine(run.m, 1, line);
        lines.push_back(line);
    }
    CloseFile(run.m, {1});
    return lines;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

struct LineCase {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
};

std::vector<LineCase> LineCases() {
    const std::string crlf = "\r\n";
    std::string manyInput;
    std::vector<std::string> manyLines;
    for (int i = 0; i < 1500; ++i) {
        manyLines.push_back(Repeat(static_cast<char>('a' + i % 26), static_cast<std::size_t>(i % 97)));
        manyInput += manyLines.back() + crlf;
    }
    return {
        {"empty file", "", {}},
        {"CR LF ends lines", "A\r\nB\r\n", {"A", "B"}},
        {"last line without line end", "A\r\nB", {"A", "B"}},
        {"a lone CR is a line end", "A\rB\r", {"A", "B"}},
        {"LF stays in the line", "A\nB\r\n", {"A\nB"}},
        {"CR right after LF stays", "A\n\rB\r\n", {"A\n\rB"}},
        {"CR after several LFs stays", "A\n\n\rB\r", {"A\n\n\rB"}},
        {"second CR after LF CR ends the line", "A\n\r\rB\r", {"A\n\r", "B"}},
        {"LF CR twice", "A\n\r\n\rB\r", {"A\n\r\n\rB"}},
        {"line starting with LF", "\n\rX\r", {"\n\rX"}},
        {"LF after the line end's LF begins the next line", "A\r\n\nB\r\n", {"A", "\nB"}},
        {"a dropped zero byte parts LF from CR", std::string("A\n\0\rB\r\n", 7), {"A\n", "B"}},
        {"empty lines", "\r\n\r\r\n", {"", "", ""}},
        {"Ctrl-Z ends the input", "A\r\n\x1A" "B\r\n", {"A"}},
        {"Ctrl-Z alone", "\x1A", {}},
        {"Ctrl-Z right after CR", "A\r\x1A\n", {"A"}},
        {"Ctrl-Z ends the last line", "AB\x1A\r\n", {"AB"}},
        {"zero bytes dropped", std::string("A\0B\r\n", 5), {"AB"}},
        {"a zero byte alone is an empty line", std::string("A\r\n\0", 4), {"A", ""}},
        {"odd bytes amid plain lines", "one\r\ntwo\nthree\r\nfour\r\n", {"one", "two\nthree", "four"}},
        {"CR at the end of a 512-byte block, LF at the next",
         Repeat('x', 511) + "\r\nB\r\n", {Repeat('x', 511), "B"}},
        {"odd bytes deep in long lines",
         Repeat('a', 20) + "\n" + Repeat('b', 37) + std::string(1, '\0') + Repeat('c', 50) + "\r\n" + Repeat('d', 45) +
             "\x1A",
         {Repeat('a', 20) + "\n" + Repeat('b', 37) + Repeat('c', 50), Repeat('d', 45)}},
        {"a line of 1000 characters", Repeat('y', 1000) + crlf, {Repeat('y', 1000)}},
        {"the longest line there is", Repeat('z', 32767), {Repeat('z', 32767)}},
        {"lines across many blocks", manyInput, manyLines},
    };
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

// What copying lines from file 1 to file 2, `chunk` lines a call, leaves:
// the lines counted after every call, the last line held, and how it ended.
struct CopyRecord {
    std::vector<int> copied;        // the count after each call (or at the error)
    std::vector<std::string> lines; // the line variable after each call
    int error = 0;
    std::string output;
    friend bool operator==(const CopyRecord&, const CopyRecord&) = default;
};

using CopyStep = void (*)(Machine& m, int count, Text& line, int& copied);

// Lines one at a time, as CopyTextLines promises to copy them.
void CopyLineByLine(Machine& m, int count, Text& line, int& copied) {
    for (int i = 0; i < count; ++i) {
        if (AtEndOfFile(m, 1)) return;
        ReadTextLine(m, 1, line);
        WriteTextLine(m, 2, line);
        ++copied;
    }
}

void CopyInRuns(Machine& m, int count, Text& line, int& copied) { CopyTextLines(m, 1, 2, count, line, copied); }

CopyRecord RecordCopy(CopyStep step, const std::string& input, std::size_t blockSize, int chunk) {
    ScratchDir dir;
    dir.write("IN.TXT", input);
    CopyRecord record;
    {
        FileRun run(blockSize);
        Text line = "before";
        int copied = 0;
        record.error = ErrorOf([&] {
            OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
            OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
            for (;;) {
                int before = copied;
                step(run.m, chunk, line, copied);
                record.copied.push_back(copied);
                record.lines.push_back(line);
                if (copied - before < chunk) break;
            }
            CloseAllFiles(run.m);
        });
        if (record.error != 0) record.copied.push_back(copied);
    }
    record.output = dir.read("OUT.TXT");
    return record;
}

// Lines of random bytes, mostly plain ones, with odd bytes and other line
// ends now and then, and lines about as long as the scan's 64-byte steps.
std::string RandomLines(std::mt19937& random, int count) {
    static const char kOdd[] = {'\r', '\n', '\0', '\t'};
    std::string text;
    for (int n = 0; n < count; ++n) {
        int length = static_cast<int>(random() % 140);
        for (int k = 0; k < length; ++k) {
            if (random() % 400 == 0) text.push_back(kOdd[random() % sizeof kOdd]);
            else text.push_back(static_cast<char>(32 + random() % 224));
        }
        switch (random() % 40) {
            case 0: text += "\r"; break;
            case 1: text += "\n\r\n"; break;
            default: text += "\r\n"; break;
        }
    }
    return text;
}

// CopyTextLines against the lines it stands for, read and written one by
// one: the same output, counts, last lines and errors, at every block size
// and for runs of 1, 37 and any number of lines.
TEST(TextFileCopy, CopiesWhatReadingAndWritingLineByLineGives) {
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const LineCase& c : LineCases()) inputs.emplace_back(c.what, c.input);
    inputs.emplace_back("a line one character too long amid others",
                        "first\r\n" + Repeat('x', 32768) + "\r\nlast\r\n");
    inputs.emplace_back("lines of the longest length amid short ones",
                        "a\r\n" + Repeat('x', 32767) + "\r\n" + Repeat('y', 32767) + "\r\nb\r\n");
    std::mt19937 random(2026);
    for (int n = 0; n < 6; ++n) inputs.emplace_back("random lines", RandomLines(random, 300));
    inputs.emplace_back("random lines, then a Ctrl-Z", RandomLines(random, 200) + "\x1A" + RandomLines(random, 20));
    for (const auto& [what, input] : inputs) {
        for (std::size_t blockSize : kBlockSizes) {
            // A block of a few bytes never holds a whole line: long inputs
            // would only repeat the line-by-line way, a system call a byte.
            if (blockSize != 0 && blockSize < 7 && input.size() > 4096) continue;
            for (int chunk : {1, 37, 100000}) {
                EXPECT_EQ(RecordCopy(CopyInRuns, input, blockSize, chunk),
                          RecordCopy(CopyLineByLine, input, blockSize, chunk))
                    << what << ", block size " << blockSize << ", " << chunk << " lines a call";
            }
        }
    }
}

// Large inputs across many blocks of the default size and of 4 KiB: long runs
// of plain lines broken now and then.
TEST(TextFileCopy, LargeInputsCopyAsLineByLine) {
    std::mt19937 random(22);
    for (int n = 0; n < 3; ++n) {
        const std::string input = RandomLines(random, 9000);
        for (std::size_t blockSize : {std::size_t{4096}, std::size_t{0}}) {
            for (int chunk : {1024, 100000}) {
                CopyRecord runs = RecordCopy(CopyInRuns, input, blockSize, chunk);
                EXPECT_EQ(runs, RecordCopy(CopyLineByLine, input, blockSize, chunk))
                    << "input " << n << ", block size " << blockSize << ", " << chunk << " lines a call";
                EXPECT_GT(runs.output.size(), input.size() / 2);
            }
        }
    }
}

// A block that the system takes only in part ends the copy where it ends the
// line-by-line loop: at the line whose byte made the block go out.
TEST(TextFileCopy, ShortWriteEndsTheCopyAtTheLineThatFilledTheBlock) {
    ScratchDir dir;
    std::string input;
    for (int n = 0; n < 200; ++n) input += "twelve bytes\r\n";
    dir.write("IN.TXT", input);
    int result = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
        std::vector<int> counts;
        for (CopyStep step : {CopyInRuns, CopyLineByLine}) {
            FileRun run(512);
            Text line;
            int copied = 0;
            int error = ErrorOf([&] {
                OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
                OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
                step(run.m, 150, line, copied);
            });
            if (error != 61 || !run.m.files.open.empty()) return 1;
            counts.push_back(copied);
        }
        // The first block goes out whole; the second, sent by line 74 (its
        // bytes 1022 to 1035), only up to the limit.
        return counts[0] == 73 && counts[1] == 73 ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "OUT.TXT"), 1000u);
}

TEST(TextFileLines, AtEndOfFileStaysTrueAndReadingOnIsAnError) {
    ScratchDir dir;
    dir.write("IN.TXT", "A\r\n\x1A" "B\r\n");
    FileRun run;
    Text line;
    OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
    ReadTextLine(run.m, 1, line);
    EXPECT_EQ(AtEndOfFile(run.m, 1), -1);
    EXPECT_EQ(AtEndOfFile(run.m, 1), -1);
    EXPECT_EQ(ErrorOf([&] { ReadTextLine(run.m, 1, line); }), 62);
}

// Lines written at every block size come out as the lines, each with CR LF,
// bytes untranslated, no Ctrl-Z at the end.
TEST(TextFileWrite, LinesGetCarriageReturnAndLineFeed) {
    ScratchDir dir;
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
    WriteTextLine(run.m, 2, "more");            // the block goes out, cut first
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
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"NT001.OUT", "nt002.out"}));
    EXPECT_EQ(dir.read("nt002.out"), "new\r\n");
}

// An output name that is a symbolic link: the new file takes the link's
// place and what it leads to is never written, unless it is the input (55).
// A name that is no file (a directory, a FIFO, a socket, a device, or a link
// to one) is refused at once, without waiting on it, and stays as it was.
TEST(TextFileWrite, OutputNamesThatAreLinksOrNoFiles) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int error;
        const char* entry;   // the name the piece is found under
        const char* reader;  // a FIFO the test reads meanwhile, or nullptr
    };
    auto link = [](const char* to, const char* name) { return [=] { std::filesystem::create_symlink(to, name); }; };
    auto fifo = [](const char* name) { return [=] { ASSERT_EQ(::mkfifo(name, 0644), 0); }; };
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
             const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, "NT002.OUT");
             ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(socket);
         }, 75, "NT002.OUT", nullptr},
        {"a link to a device", link("/dev/null", "NT002.OUT"), 75, "NT002.OUT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("IN.TXT", "input\r\n");
        std::filesystem::create_directory(dir.path() / "OUTSIDE");
        dir.write("OUTSIDE/TARGET", "target\r\n");
        const std::vector<std::string> outside = {"TARGET"};
        c.prepare();
        struct stat before {};
        ASSERT_EQ(::lstat(c.entry, &before), 0);
        const int reader = c.reader != nullptr ? ::open(c.reader, O_RDONLY | O_NONBLOCK) : -1;
        FileRun run;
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
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(dir.read(c.entry), "new\r\n");
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        EXPECT_EQ(dir.read("OUTSIDE/TARGET"), "target\r\n");
        EXPECT_EQ(dir.read("IN.TXT"), "input\r\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "OUTSIDE" / "NONE"));
        if (reader >= 0) {
            char byte = 0;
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
    auto piece = [&](const char* name, const char* text) {
        OpenTextFile(run.m, name, 2, FileMode::Output);
        WriteTextLine(run.m, 2, text);
        CloseFile(run.m, {2});
    };
    piece("NT001.OUT", "one");
    dir.write("nt002.out", "old");
    piece("NT002.OUT", "two");
    piece("nt001.out", "one again");
    std::filesystem::remove(dir.path() / "nt002.out");
    dir.write("Nt003.out", "old");
    piece("NT002.OUT", "two again");
    piece("NT003.OUT", "three");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"NT001.OUT", "NT002.OUT", "Nt003.out"}));
    EXPECT_EQ(dir.read("NT001.OUT"), "one again\r\n");
    EXPECT_EQ(dir.read("NT002.OUT"), "two again\r\n");
    EXPECT_EQ(dir.read("Nt003.out"), "three\r\n");
}

// Pieces made ahead: a file of the same name in other letters that came since
// is the one written, as looking the name up in its turn finds it, and the
// ones made ahead that are not reached are gone.
TEST(TextFileWrite, PiecesMadeAheadGiveWayToWhatTheDirectoryHoldsInTheirTurn) {
    ScratchDir dir;
    FileRun run;
    run.m.files.writers = 3;  // two lanes that write, one that makes files ahead
    auto piece = [&](const char* name, const char* text) {
        OpenTextFile(run.m, name, 2, FileMode::Output);
        WriteTextLine(run.m, 2, text);
        CloseFile(run.m, {2});
    };
    piece("NT001.OUT", "one");
    OpenTextFile(run.m, "NT002.OUT", 2, FileMode::Output);
    for (const char* later : {"NT003.OUT", "NT004.OUT", "NT005.OUT"}) PrepareOutputFile(run.m, later);
    WriteTextLine(run.m, 2, "two");
    CloseFile(run.m, {2});
    dir.write("nt003.out", "old");
    piece("NT003.OUT", "three");
    piece("NT004.OUT", "four");
    CloseAllFiles(run.m);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"NT001.OUT", "NT002.OUT", "NT004.OUT", "nt003.out"}));
    EXPECT_EQ(dir.read("nt003.out"), "three\r\n");
    EXPECT_EQ(dir.read("NT004.OUT"), "four\r\n");
}

// Pieces one after the other in a subdirectory: each is the file its name
// finds at the moment it is opened, whatever became of the directories on
// its way since the piece before.
TEST(TextFileWrite, EachPieceIsLookedUpAnew) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "TOP" / "SUB");
    FileRun run;
    auto piece = [&](const char* name, const char* text) {
        return ErrorOf([&] {
            OpenTextFile(run.m, name, 2, FileMode::Output);
            WriteTextLine(run.m, 2, text);
            CloseFile(run.m, {2});
        });
    };
    EXPECT_EQ(piece("TOP\\SUB\\NT001.OUT", "one"), 0);
    OpenTextFile(run.m, "TOP\\SUB\\NT002.OUT", 2, FileMode::Output);
    EXPECT_EQ(ErrorOf([&] { OpenTextFile(run.m, "top\\sub\\nt002.out", 3, FileMode::Output); }), 55);
    CloseFile(run.m, {2});
    for (const char* moved : {"SUB", "TOP"}) {  // the directory itself, then the one above it
        SCOPED_TRACE(moved);
        const std::filesystem::path from = moved == std::string("SUB") ? dir.path() / "TOP" / "SUB" : dir.path() / "TOP";
        std::filesystem::rename(from, dir.path() / "MOVED");
        EXPECT_EQ(piece("TOP\\SUB\\NT003.OUT", "three"), 76);
        std::filesystem::rename(dir.path() / "MOVED", from);
        EXPECT_EQ(piece("TOP\\SUB\\NT003.OUT", "three"), 0);
        std::filesystem::remove(dir.path() / "TOP" / "SUB" / "NT003.OUT");
    }
    EXPECT_EQ(dir.read("TOP/SUB/NT001.OUT"), "one\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"TOP"});
}

TEST(TextFileClose, UnknownNumbersArePassedOver) {
    ScratchDir dir;
    FileRun run;
    OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
    WriteTextLine(run.m, 2, "kept");
    CloseFile(run.m, {7, 0, 300});
    EXPECT_EQ(run.m.files.open.size(), 1u);
    CloseFile(run.m, {});
    EXPECT_TRUE(run.m.files.open.empty());
    EXPECT_EQ(dir.read("OUT.TXT"), "kept\r\n");
}

// Each error number reached by a situation that can really happen.
TEST(TextFileErrors, Table) {
    ScratchDir dir;
    dir.write("IN.TXT", "line\r\n");
    dir.write("LONG.TXT", Repeat('l', 40000) + "\r\n");
    dir.write("LIMIT.TXT", Repeat('l', 32768));
    std::filesystem::create_directory(dir.path() / "SUB");

    struct Case {
        const char* what;
        std::function<void(Machine&)> operation;
        int error;
    };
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
    Text line;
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
        {"a line too long for a text", [&line](Machine& m) {
             OpenTextFile(m, "LONG.TXT", 1, FileMode::Input);
             ReadTextLine(m, 1, line);
         }, 5},
        {"one character past the longest text", [&line](Machine& m) {
             OpenTextFile(m, "LIMIT.TXT", 1, FileMode::Input);
             ReadTextLine(m, 1, line);
         }, 5},
        {"reading past the end", onInput([&line](Machine& m) {
             ReadTextLine(m, 1, line);
             ReadTextLine(m, 1, line);
         }), 62},
        {"reading an output file", onOutput([&line](Machine& m) { ReadTextLine(m, 2, line); }), 62},
        {"reading a number not open", [&line](Machine& m) { ReadTextLine(m, 3, line); }, 52},
        {"end test on an output file", onOutput([](Machine& m) { AtEndOfFile(m, 2); }), 54},
        {"end test on a number not open", [](Machine& m) { AtEndOfFile(m, 1); }, 52},
        {"writing an input file", onInput([](Machine& m) { WriteTextLine(m, 1, "x"); }), 54},
        {"writing a number not open", [](Machine& m) { WriteTextLine(m, 2, "x"); }, 52},
        {"copying from a number not open", [&line](Machine& m) {
             int copied = 0;
             CopyTextLines(m, 1, 2, 5, line, copied);
         }, 52},
        {"copying from an output file", onOutput([&line](Machine& m) {
             int copied = 0;
             CopyTextLines(m, 2, 3, 5, line, copied);
         }), 54},
        {"copying to a number not open", onInput([&line](Machine& m) {
             int copied = 0;
             CopyTextLines(m, 1, 2, 5, line, copied);
         }), 52},
        {"copying to an input file", onInput([&line](Machine& m) {
             int copied = 0;
             CopyTextLines(m, 1, 1, 5, line, copied);
         }), 54},
    };
    for (const Case& c : cases) {
        FileRun run;
        EXPECT_EQ(ErrorOf([&] { c.operation(run.m); }), c.error) << c.what;
        EXPECT_TRUE(run.m.files.open.empty()) << c.what;
    }
    EXPECT_EQ(dir.read("IN.TXT"), "line\r\n");
}

// Output on a file open under another number, whatever the spelling.
TEST(TextFileErrors, AlreadyOpenIsDecidedByTheFilesIdentity) {
    ScratchDir dir;
    dir.write("IN.TXT", "input\r\n");
    std::filesystem::create_directory(dir.path() / "SUB");
    std::filesystem::create_symlink("IN.TXT", dir.path() / "LINK.TXT");
    std::filesystem::create_hard_link(dir.path() / "IN.TXT", dir.path() / "HARD.TXT");
    std::string absolute = dir.path().string() + "/IN.TXT";
    std::string backslashed = absolute;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    for (const std::string& spelling : {std::string("IN.TXT"), std::string("in.txt"), std::string("C:IN.TXT"),
                                        "c:" + backslashed, absolute, std::string(".\\IN.TXT"),
                                        std::string("SUB\\..\\IN.TXT"), std::string("LINK.TXT"),
                                        std::string("hard.txt")}) {
        FileRun run;
        OpenTextFile(run.m, "IN.TXT", 1, FileMode::Input);
        EXPECT_EQ(ErrorOf([&] { OpenTextFile(run.m, spelling, 2, FileMode::Output); }), 55) << spelling;
        EXPECT_EQ(dir.read("IN.TXT"), "input\r\n") << spelling;
    }
    FileRun run;
    OpenTextFile(run.m, "OUT.TXT", 2, FileMode::Output);
    EXPECT_EQ(ErrorOf([&] { OpenTextFile(run.m, "out.txt", 3, FileMode::Output); }), 55);
    // Two inputs on one file are allowed.
    FileRun reading;
    OpenTextFile(reading.m, "IN.TXT", 1, FileMode::Input);
    OpenTextFile(reading.m, "LINK.TXT", 2, FileMode::Input);
    EXPECT_EQ(reading.m.files.open.size(), 2u);
}

// The superuser passes every access check: these run as the user nobody.
TEST(TextFileErrors, AccessRefusedIs75AfterTheAlreadyOpenTest) {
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
    for (Case c : {Case{"RO.TXT", FileMode::Output, false, 75}, Case{"RODIR\\NEW.TXT", FileMode::Output, false, 75},
                   Case{"secret.txt", FileMode::Input, false, 75},
                   Case{"ro.txt", FileMode::Output, true, 55}}) {  // already open is told first
        int result = RunInChild(
            [&] {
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
        int result = RunInChild([&] {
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
    if (!std::filesystem::copy_file("/bin/sleep", dir.path() / "SLEEPER", error)) GTEST_SKIP() << "no /bin/sleep";
    pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::execl((dir.path() / "SLEEPER").c_str(), "SLEEPER", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the copy runs (its text is then busy).
    const std::filesystem::path exe = "/proc/" + std::to_string(sleeper) + "/exe";
    for (int i = 0; i < 500 && std::filesystem::read_symlink(exe, error) != dir.path() / "SLEEPER"; ++i)
        ::usleep(2000);
    FileRun run;
    int number = ErrorOf([&] { OpenTextFile(run.m, "sleeper", 2, FileMode::Output); });
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(number, 70);
}

// The file size limit makes a block write come up short, then fail.
TEST(TextFileErrors, ShortWriteClosesTheFileAndIs61) {
    ScratchDir dir;
    int result = RunInChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
        FileRun run(512);
        int error = ErrorOf([&] {
            OpenTextFile(run.m, "BIG.TXT", 2, FileMode::Output);
            for (int i = 0; i < 100; ++i) WriteTextLine(run.m, 2, "twenty-two characters");
        });
        return run.m.files.open.empty() ? error : 1;
    });
    EXPECT_EQ(result, 61);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "BIG.TXT"), 1000u);
}

// A read interrupted by a signal is taken up again, not reported.
TEST(TextFileRead, InterruptedReadIsRetried) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        ::close(pipeEnds[0]);
        ::usleep(100000);
        const char text[] = "late\r\n";
        ::_exit(::write(pipeEnds[1], text, sizeof text - 1) == sizeof text - 1 ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    struct sigaction quiet {}, previous {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ::sigaction(SIGALRM, &quiet, &previous);
    itimerval soon{{0, 0}, {0, 10000}};
    ::setitimer(ITIMER_REAL, &soon, nullptr);

    FileRun run;
    Text line;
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
    options.watchSignals = true;
    SimHost host(options);
    Machine m(host, "");
    OpenTextFile(m, "IN.TXT", 1, FileMode::Input);
    OpenTextFile(m, "OUT.TXT", 2, FileMode::Output);
    WriteTextLine(m, 2, "written");
    InstallTerminationHandlers();
    ::raise(SIGTERM);
    Text line;
    int status = ErrorOf([&] { ReadTextLine(m, 1, line); });
    ForgetTerminationSignal();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signalNumber, SIG_DFL);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(m.files.open.empty());
    EXPECT_EQ(dir.read("OUT.TXT"), "written\r\n");
}

}  // namespace
}  // namespace linechop
