// The program's file names on the host: taking a name apart, the lookup
// without regard to case, patterns, and code page 437 names on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/dos_names.h"
#include "host/sim_host.h"
#include "runtime/text_files.h"
#include "support/name_cases.h"
#include "support/scenario.h"
#include "toolkit/dos_utils.h"

namespace linechop {
namespace {

using testing::ScratchDir;

TEST(DosNames, TakenApart) {
    ScratchDir dir;
    testing::ExpectTakenApart(testing::kNamesTakenApartAlike);
    // The system's device names are plain names here.
    testing::ExpectTakenApart({{"CON", false, 0, {"CON"}, false}, {"nul.txt", false, 0, {"nul.txt"}, false}});
}

TEST(DosNames, Refused) {
    testing::ExpectRefused(testing::NamesRefusedAlike());
    // Past the system's path limit.
    testing::ExpectRefused({{std::string(5000, 'p'), NameProblem::Refused}});

    // Wildcards only where a search allows them.
    EXPECT_EQ(ParseDosName("SUB\\SPLIT???.OUT", Wildcards::InLastComponent).problem, NameProblem::None);
    EXPECT_EQ(ParseDosName("S*\\SPLIT001.OUT", Wildcards::InLastComponent).problem, NameProblem::Refused);
}

// ".." climbs above the working directory as far as the root, and no further.
TEST(DosNames, StepsUpEndAtTheRoot) {
    ScratchDir dir;
    std::size_t depth = 0;
    for (const auto& part : std::filesystem::current_path().relative_path()) depth += part.empty() ? 0 : 1;
    std::string up;
    for (std::size_t k = 0; k < depth; ++k) up += "..\\";
    const DosName top = ParseDosName(up + "TMP");
    EXPECT_EQ(top.problem, NameProblem::None);
    EXPECT_EQ(top.levelsUp, depth);
    EXPECT_EQ(ParseDosName(up + "..\\TMP").problem, NameProblem::Refused);
}

TEST(DosNames, NoWorkingDirectoryMeansNoDrive) {
    ScratchDir dir;
    std::filesystem::path doomed = dir.path() / "doomed";
    std::filesystem::create_directory(doomed);
    // The process has to stand inside the directory before it is removed. POSIX systems allow that
    // removal, and afterwards the working directory has no path to report.
    std::filesystem::current_path(doomed);
    std::filesystem::remove(doomed);
    EXPECT_EQ(ParseDosName("IN.TXT").problem, NameProblem::NoDrive);
    // A rooted name needs no working directory, so it still parses.
    EXPECT_EQ(ParseDosName("\\TMP").problem, NameProblem::None);
}

TEST(HostLookup, EachComponentIgnoresTheCaseOfLetters) {
    ScratchDir dir;
    for (const char* name : {"NOTES.TXT", "Notes.txt", "notes.TXT", "Read.me"}) dir.write(name, name);
    std::filesystem::create_directories(dir.path() / "Sub" / "deep");
    dir.write("Sub/deep/File.txt", "deep");
    dir.write("\xC3\xA9t\xC3\xA9.txt", "accented");  // "été.txt"
    const std::string base = ".";                    // relative names stay relative
    struct Case {
        const char* name;
        Presence presence;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"NOTES.TXT", Presence::Found, base + "/NOTES.TXT"},  // exact match first
        {"Notes.txt", Presence::Found, base + "/Notes.txt"},
        {"notes.txt", Presence::Found, base + "/NOTES.TXT"},  // else the first in byte order
        {"READ.ME", Presence::Found, base + "/Read.me"},
        {"sub\\DEEP\\file.TXT", Presence::Found, base + "/Sub/deep/File.txt"},
        {"SUB\\DEEP", Presence::Found, base + "/Sub/deep"},
        {"SUB\\NEW.TXT", Presence::Missing, base + "/Sub/NEW.TXT"},
        {"NOPE\\NEW.TXT", Presence::DirectoryMissing, base + "/NOPE"},
        {"READ.ME\\X", Presence::DirectoryMissing, base + "/Read.me"},
        {"NEW\\", Presence::DirectoryMissing, base + "/NEW"},
        {"\x82T\x82.TXT", Presence::Found, base + "/\xC3\xA9t\xC3\xA9.txt"},  // a to z only fold
        {"\x90T\x90.TXT", Presence::Missing, base + "/\xC3\x89T\xC3\x89.TXT"},
    };
    for (const Case& c : cases) {
        HostPath located = LocateDosName(ParseDosName(c.name));
        EXPECT_EQ(located.presence, c.presence) << c.name;
        EXPECT_EQ(located.path, c.path) << c.name;
    }
    // Out of the working directory and back in, and the directory itself.
    const std::string leaf = dir.path().filename().string();
    HostPath back = LocateDosName(ParseDosName("..\\" + leaf + "\\notes.txt"));
    EXPECT_EQ(back.presence, Presence::Found);
    EXPECT_EQ(back.path, "../" + leaf + "/NOTES.TXT");
    HostPath here = LocateDosName(ParseDosName("."));
    EXPECT_EQ(here.presence, Presence::Found);
    EXPECT_EQ(here.path, ".");
    // From the root, the path is absolute.
    HostPath absolute = LocateDosName(ParseDosName(dir.path().string() + "\\SUB"));
    EXPECT_EQ(absolute.presence, Presence::Found);
    EXPECT_EQ(absolute.path, (dir.path() / "Sub").string());
}

// The working directory is the directory the process is in, not its path:
// removed, it holds nothing, even when another directory takes its name.
TEST(HostLookup, AWorkingDirectoryGoneSinceTheNameWasTakenApart) {
    ScratchDir dir;
    std::filesystem::path doomed = dir.path() / "doomed";
    std::filesystem::create_directory(doomed);
    std::filesystem::current_path(doomed);
    const DosName name = ParseDosName("NEW.TXT");
    std::filesystem::remove(doomed);
    EXPECT_EQ(LocateDosName(name).presence, Presence::DirectoryMissing);
    std::filesystem::create_directory(doomed);
    EXPECT_EQ(LocateDosName(name).presence, Presence::DirectoryMissing);
}

// A name whose text came from the command line is looked up by the bytes
// typed, then as the program has it: folded to upper case in code page 437,
// where "?" stands for a character it lacks.
TEST(HostLookup, TheTypedSpellingFirst) {
    ScratchDir dir;
    for (const char* name : {"Notes.txt", "notes.txt", "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", "caf\xE9.txt"})
        dir.write(name, name);
    for (const char* name : {"d", "D", "\xD0\xB4"}) std::filesystem::create_directory(dir.path() / name);
    const std::string report = "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // "отчёт", five letters
    testing::ExpectTypedLookups({
        {"notes.txt/x/30", "NOTES.TXT", Presence::Found, "./notes.txt"},
        {"Notes.txt/x/30", "NOTES.TXT", Presence::Found, "./Notes.txt"},
        {"NOTES.TXT/x/30", "NOTES.TXT", Presence::Found, "./Notes.txt"},  // neither there: the first in byte order
        {"", "NOTES.TXT", Presence::Found, "./Notes.txt"},                // nothing typed: the folded text
        {report + ".txt/x", "?????.TXT", Presence::Found, "./" + report + ".txt"},
        {"\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2.txt/x", "?????.TXT", Presence::Missing,  // only a to z fold
         "./\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2.TXT"},
        {"caf\xE9.txt/x", "CAF?.TXT", Presence::Found, "./caf\xE9.txt"},  // Latin-1, no UTF-8
        {"CAF\xE9.TXT/x", "CAF?.TXT", Presence::Found, "./caf\xE9.txt"},
        // The pieces: the directory typed in the base, the base itself.
        {"in.txt/d\\nt/30", "D\\NT001.OUT", Presence::Missing, "./d/NT001.OUT"},
        {"in.txt/D\\nt/30", "D\\NT001.OUT", Presence::Missing, "./D/NT001.OUT"},
        {"in.txt/\xD0\xB4\\nt", "?\\NT001.OUT", Presence::Missing, "./\xD0\xB4/NT001.OUT"},
        {"in.txt/\xD0\xBE\xD1\x82\xD1\x87", "???001.OUT", Presence::Missing,
         "./\xD0\xBE\xD1\x82\xD1\x87"
         "001.OUT"},
        // A base ends before its first "00": piece 10 of the base "ж00".
        {"in.txt/\xD0\xB6"
         "00",
         "?010.OUT", Presence::Missing,
         "./\xD0\xB6"
         "010.OUT"},
    });

    // No typed bytes for a name the command line does not hold at its start
    // (typed into the line editor), for one two fields could have given, and
    // for a "?" typed as it is.
    struct Refusal {
        std::string typed, name;
    };
    for (const Refusal& c : {Refusal{report + ".txt/x", "???"}, Refusal{report + ".txt/x", "X\\???"},
                             Refusal{"\xD0\xB0\xD0\xB0/\xD0\xB1\xD0\xB1", "??"}, Refusal{"a?b.txt/x", "A?B.TXT"}}) {
        const TypedCommandLine typed = ReadTypedCommandLine(c.typed, Utf8ToCp437(c.typed));
        EXPECT_EQ(ParseDosName(c.name, Wildcards::Refused, typed).problem, NameProblem::Refused) << c.typed;
    }
    // Typed bytes that do not tell the program's command line are not used.
    EXPECT_TRUE(ReadTypedCommandLine("notes.txt", "NOTES.TXT").folded.empty());
    EXPECT_EQ(ReadTypedCommandLine("  notes.txt", "  notes.txt").folded, "NOTES.TXT");
}

TEST(HostLookup, Patterns) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // A question mark takes exactly one character, so "SPLIT01.OUT" is one digit short and "AB"
    // fails "A?C". A star takes any run, even an empty one, and must be able to reach past an
    // early match: in "ACBC" it has to cover "CB", not stop at the first C. The whole name must be
    // used up, which is why "ABXCD" fails "A*C".
    for (Case c : {Case{"SPLIT001.OUT", "SPLIT???.OUT", true}, Case{"split001.out", "SPLIT*.OUT", true},
                   Case{"SPLIT01.OUT", "SPLIT???.OUT", false}, Case{"SPLIT0001.OUT", "SPLIT???.OUT", false},
                   Case{"", "*", true}, Case{"ABXC", "A*C", true}, Case{"ABXCD", "A*C", false},
                   Case{"ACBC", "A*C", true}, Case{"\x82X", "\x90X", false}, Case{"AB", "A?C", false}}) {
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

// A name with code 130 (e acute) is created as UTF-8 on the disk and found
// again under its code page 437 name.
TEST(HostLookup, CodePageNamesRoundTripThroughTheDisk) {
    ScratchDir dir;
    SimHost host{SimOptions{}};
    Machine m{host, ""};
    OpenTextFile(m, "R\x82SUM\x82.TXT", 2, FileMode::Output);
    WriteTextLine(m, 2, "caf\x82");  // contents are bytes, never converted
    // The file is closed before the disk is examined, so the checks see the finished contents.
    CloseAllFiles(m);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"R\xC3\xA9SUM\xC3\xA9.TXT"});
    EXPECT_EQ(dir.read("R\xC3\xA9SUM\xC3\xA9.TXT"), "caf\x82\r\n");

    // The status starts at 99 so that the 0 expected below can only come from the search.
    std::int16_t status = 99, length = 0;
    FindFirstFile(m, "r\x82sum\x82.txt", 0, status);
    ASSERT_EQ(status, 0);
    // The buffer is 12 blanks wide, enough for eight characters, a dot and three more. The name
    // found has 10, so the comparison cuts the buffer at the returned length.
    Text found(12, ' ');
    FoundFileName(m, found, length);
    EXPECT_EQ(found.substr(0, static_cast<std::size_t>(length)), "R\x82SUM\x82.TXT");
}

}  // namespace
}  // namespace linechop
