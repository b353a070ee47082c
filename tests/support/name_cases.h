// The names every host takes apart alike, with what each must give, and
// the refusals of the program's own rules: the Unix host's tests
// (tests/host/dos_names_test.cpp) and the Windows host's under Wine
// (tests/windows/windows_names_test.cpp) both run them, each beside the
// cases of its own system.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/dos_names.h"

namespace linechop::testing {

struct NameTakenApart {
    std::string name;
    bool fromRoot;
    std::size_t levelsUp;
    std::vector<std::string> components;
    bool namesDirectory;
};

inline const std::vector<NameTakenApart> kNamesTakenApartAlike = {
    {"NOTES.TXT", false, 0, {"NOTES.TXT"}, false},
    {"c:NOTES.TXT", false, 0, {"NOTES.TXT"}, false},
    {"C:", false, 0, {}, true},
    {"C:\\", true, 0, {}, true},
    {"\\", true, 0, {}, true},
    {"\\DATA\\IN.TXT", true, 0, {"DATA", "IN.TXT"}, false},
    {"/DATA/IN.TXT", true, 0, {"DATA", "IN.TXT"}, false},
    {"C:\\DATA\\\\IN.TXT", true, 0, {"DATA", "IN.TXT"}, false},
    {"A\\.\\B\\..\\C", false, 0, {"A", "C"}, false},
    {"..", false, 1, {}, true},
    {"OUT\\", false, 0, {"OUT"}, true},
    {"A\\.", false, 0, {"A"}, true},
    // Host names keep what a short name would lose.
    {".profile", false, 0, {".profile"}, false},
    {"a.b.c", false, 0, {"a.b.c"}, false},
    {"ABCDEFGHIJKL.TEXT", false, 0, {"ABCDEFGHIJKL.TEXT"}, false},
    // Codes 128 and up become their glyphs in UTF-8.
    {"CAF\x82.TXT", false, 0, {"CAF\xC3\xA9.TXT"}, false},
    {"\\\xB0\xE1", true, 0, {"\xE2\x96\x91\xC3\x9F"}, false},
    // The name ends at a zero byte.
    {std::string("IN.TXT\0junk", 11), false, 0, {"IN.TXT"}, false},
};

inline void ExpectTakenApart(const std::vector<NameTakenApart>& cases) {
    for (const NameTakenApart& c : cases) {
        const DosName parsed = ParseDosName(c.name);
        EXPECT_EQ(parsed.problem, NameProblem::None) << c.name;
        EXPECT_EQ(parsed.fromRoot, c.fromRoot) << c.name;
        EXPECT_EQ(parsed.levelsUp, c.levelsUp) << c.name;
        EXPECT_EQ(parsed.components, c.components) << c.name;
        EXPECT_EQ(parsed.namesDirectory, c.namesDirectory) << c.name;
    }
}

struct NameRefused {
    std::string name;
    NameProblem problem;
};

// The program's own rules: refused characters, ".." above the root, other
// drives, the PC's devices.
inline std::vector<NameRefused> NamesRefusedAlike() {
    std::vector<NameRefused> cases = {
        {"\\..", NameProblem::Refused},       {"\\A\\..\\..\\B", NameProblem::Refused},
        {"A\x01.TXT", NameProblem::Refused},  {"*.TXT", NameProblem::Refused},
        {"AB:C", NameProblem::Refused},       {"D:IN.TXT", NameProblem::NoDrive},
        {"a:\\IN.TXT", NameProblem::NoDrive}, {"KYBD:", NameProblem::Device},
        {"scrn:", NameProblem::Device},       {"Cons:x", NameProblem::Device},
        {"COM1:", NameProblem::Device},       {"COM2:", NameProblem::Device},
        {"LPT1:", NameProblem::Device},       {"LPT2:", NameProblem::Device},
        {"lpt3:", NameProblem::Device},       {"LPT4:", NameProblem::Refused},
    };
    for (char c : std::string("\"+,:;<=>[]|*?")) cases.push_back({std::string("AB") + c + "C", NameProblem::Refused});
    return cases;
}

inline void ExpectRefused(const std::vector<NameRefused>& cases) {
    for (const NameRefused& c : cases) EXPECT_EQ(ParseDosName(c.name).problem, c.problem) << c.name;
}

// A name whose text came from the command line, typed as `typed`, looked up
// by the program's text of it.
struct TypedLookup {
    std::string typed;  // the arguments, as typed
    std::string name;   // the program's text of the name
    Presence presence;
    std::string path;
};

inline void ExpectTypedLookups(const std::vector<TypedLookup>& cases) {
    for (const TypedLookup& c : cases) {
        const TypedCommandLine typed = ReadTypedCommandLine(c.typed, Utf8ToCp437(c.typed));
        const HostPath located = LocateDosName(ParseDosName(c.name, Wildcards::Refused, typed));
        EXPECT_EQ(located.presence, c.presence) << c.typed << " " << c.name;
        EXPECT_EQ(located.path, c.path) << c.typed << " " << c.name;
    }
}

}  // namespace linechop::testing
