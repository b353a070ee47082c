// The program's names on Windows, run under Wine (or on Windows): taking a
// name apart, looking it up from the working directory, the directory
// search and the removal of a file, as the Linux host's tests have them
// where the two systems agree.  Where they differ: every host path is
// absolute, "C:" is the working directory's volume and "\" its root, the
// file system ignores case itself, and the names the system takes for
// devices or would change are refused before they reach it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/directory_search.h"
#include "host/dos_names.h"
#include "host/windows_paths.h"
#include "support/name_cases.h"

namespace linechop {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
    const std::wstring wide = path.wstring();
    return Utf8Of(std::u16string(wide.begin(), wide.end()));
}

fs::path PathOf(const std::string& utf8) {
    const std::u16string wide = Utf16Of(utf8);
    return fs::path(std::wstring(wide.begin(), wide.end()));
}

// A folder of the test's own under the system's temporary folder, the
// working directory while the test runs.
class Scratch {
public:
    Scratch() {
        static int count = 0;
        path_ = fs::temp_directory_path() / ("linechop-names-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                             std::to_string(::GetTickCount64()) + "-" + std::to_string(++count));
        fs::create_directories(path_);
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~Scratch() {
        fs::current_path(previous_);
        const std::u16string whole = SystemPath(Utf8(path_));  // the long form, for paths past the old limit
        RemoveTree(std::wstring(whole.begin(), whole.end()));
    }
    // The working directory as the system gives it (the host's paths start there).
    std::string here() const { return Utf8(fs::current_path()); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / PathOf(name), std::ios::binary) << bytes;
    }
    void mkdir(const std::string& name) const { fs::create_directories(path_ / PathOf(name)); }
    bool exists(const std::string& name) const { return fs::exists(path_ / PathOf(name)); }
    void readOnly(const std::string& name, bool on) const {
        ::SetFileAttributesW((path_ / PathOf(name)).c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
    }

private:
    static void RemoveTree(const std::wstring& path) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    RemoveTree(path + L"\\" + name);
                } else {
                    ::SetFileAttributesW((path + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                    ::DeleteFileW((path + L"\\" + name).c_str());
                }
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(path.c_str());
    }

    fs::path path_, previous_;
};

std::string Join(const std::string& directory, const std::string& entry) {
    return directory.back() == '\\' ? directory + entry : directory + "\\" + entry;
}

TEST(WindowsNames, TakenApart) {
    Scratch dir;
    testing::ExpectTakenApart(testing::kNamesTakenApartAlike);
    // A device's name only as the whole stem.
    testing::ExpectTakenApart({{"CONSOLE.TXT", false, 0, {"CONSOLE.TXT"}, false}});
}

// The program's own refusals, as on Unix, and the system's: a name it takes
// for a device is "Device unavailable" (68), one it would change (a trailing
// dot or blank, which it drops) a bad file name.
TEST(WindowsNames, Refused) {
    Scratch dir;
    testing::ExpectRefused(testing::NamesRefusedAlike());
    testing::ExpectRefused({
        {"CON", NameProblem::Device},
        {"con", NameProblem::Device},
        {"NUL.TXT", NameProblem::Device},
        {"Aux", NameProblem::Device},
        {"PRN.OUT", NameProblem::Device},
        {"COM9", NameProblem::Device},
        {"LPT1.LOG", NameProblem::Device},
        {"SUB\\CON\\X.TXT", NameProblem::Device},
        {"NOTES.TXT.", NameProblem::Refused},
        {"NOTES.TXT ", NameProblem::Refused},
        {"SUB.\\X.TXT", NameProblem::Refused},
        {"SUB \\X.TXT", NameProblem::Refused},
    });
    // "." and ".." keep their meaning.
    EXPECT_EQ(ParseDosName(".\\..\\.").problem, NameProblem::None);
}

// ".." climbs above the working directory as far as its volume's root.
TEST(WindowsNames, StepsUpEndAtTheRoot) {
    Scratch dir;
    RootedPath here;
    ASSERT_TRUE(TakeApartAbsolutePath(dir.here(), here)) << dir.here();
    std::string up;
    for (std::size_t k = 0; k < here.components.size(); ++k) up += "..\\";
    const DosName top = ParseDosName(up + "TMP");
    EXPECT_EQ(top.problem, NameProblem::None);
    EXPECT_EQ(top.levelsUp, here.components.size());
    EXPECT_EQ(LocateDosName(ParseDosName(up)).path, here.root);
    EXPECT_EQ(ParseDosName(up + "..\\TMP").problem, NameProblem::Refused);
}

TEST(WindowsNames, LookedUpFromTheWorkingDirectory) {
    Scratch dir;
    dir.write("Notes.txt", "notes");
    dir.mkdir("Sub\\deep");
    dir.write("Sub\\deep\\File.txt", "deep");
    dir.write("\xC3\xA9t\xC3\xA9.txt", "accented");  // "été.txt"
    const std::string here = dir.here();
    RootedPath taken;
    ASSERT_TRUE(TakeApartAbsolutePath(here, taken));
    struct Case {
        std::string name;
        Presence presence;
        std::string path;
    };
    // The file system finds every spelling: the path is the one looked up.
    const std::vector<Case> cases = {
        {"NOTES.TXT", Presence::Found, Join(here, "NOTES.TXT")},
        {"c:notes.txt", Presence::Found, Join(here, "notes.txt")},
        {"sub\\DEEP\\file.TXT", Presence::Found, Join(here, "sub\\DEEP\\file.TXT")},
        {"SUB\\DEEP", Presence::Found, Join(here, "SUB\\DEEP")},
        {"SUB\\NEW.TXT", Presence::Missing, Join(here, "SUB\\NEW.TXT")},
        {"NOPE\\NEW.TXT", Presence::DirectoryMissing, Join(here, "NOPE")},
        {"NOTES.TXT\\X", Presence::DirectoryMissing, Join(here, "NOTES.TXT")},
        {"NEW\\", Presence::DirectoryMissing, Join(here, "NEW")},
        {"\x82T\x82.TXT", Presence::Found, Join(here, "\xC3\xA9T\xC3\xA9.TXT")},
        {".", Presence::Found, here},
        {"C:", Presence::Found, here},
        {"\\", Presence::Found, taken.root},
        {"C:\\", Presence::Found, taken.root},
    };
    for (const Case& c : cases) {
        const HostPath located = LocateDosName(ParseDosName(c.name));
        EXPECT_EQ(located.presence, c.presence) << c.name;
        EXPECT_EQ(located.path, c.path) << c.name;
    }
    // Out of the working directory and back in, and the same from the root.
    const std::string leaf = taken.components.back();
    const HostPath back = LocateDosName(ParseDosName("..\\" + leaf + "\\notes.txt"));
    EXPECT_EQ(back.presence, Presence::Found);
    EXPECT_EQ(back.path, Join(here, "notes.txt"));
    std::string fromRoot;
    for (const std::string& component : taken.components) fromRoot += "\\" + component;
    const HostPath absolute = LocateDosName(ParseDosName("C:" + fromRoot + "\\SUB"));
    EXPECT_EQ(absolute.presence, Presence::Found);
    EXPECT_EQ(absolute.path, Join(here, "SUB"));
}

// A name from the command line is looked up by its typed bytes first, so
// that characters code page 437 lacks still reach the file.
TEST(WindowsNames, TheTypedSpellingFirst) {
    Scratch dir;
    const std::string report = "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // "отчёт", five letters
    dir.write(report + ".txt", "report");
    dir.mkdir("\xD0\xB4");  // "д"
    const std::string here = dir.here();
    testing::ExpectTypedLookups({
        {"notes.txt/x/30", "NOTES.TXT", Presence::Missing, Join(here, "NOTES.TXT")},
        {report + ".txt/x", "?????.TXT", Presence::Found, Join(here, report + ".txt")},
        {"in.txt/\xD0\xB4\\nt", "?\\NT001.OUT", Presence::Missing, Join(here, "\xD0\xB4\\NT001.OUT")},
        {"in.txt/\xD0\xBE\xD1\x82\xD1\x87", "???001.OUT", Presence::Missing,
         Join(here,
              "\xD0\xBE\xD1\x82\xD1\x87"
              "001.OUT")},
    });
}

// Paths past the old 260-character limit are looked up and searched like
// any other; one past the system's own limit is refused.
TEST(WindowsNames, LongPaths) {
    Scratch dir;
    std::string name;
    for (int level = 0; level < 6; ++level) {
        if (!name.empty()) name += "\\";
        name += std::string(50, static_cast<char>('A' + level));
        const std::u16string longForm = SystemPath(Join(dir.here(), name));
        ASSERT_TRUE(::CreateDirectoryW(std::wstring(longForm.begin(), longForm.end()).c_str(), nullptr))
            << Utf8Of(longForm) << ": error " << ::GetLastError();
    }
    const HostPath deep = LocateDosName(ParseDosName(name + "\\NT001.OUT"));
    EXPECT_EQ(deep.presence, Presence::Missing);
    EXPECT_GT(deep.path.size(), 300u);
    const HostPath directory = LocateDosName(ParseDosName(name));
    EXPECT_EQ(directory.presence, Presence::Found);
    FoundEntry found;
    EXPECT_EQ(FindDirectoryEntry(directory.path, "*", true, true, 12, found), ENOENT);

    std::string tooLong;
    while (tooLong.size() < 33000) tooLong += std::string(200, 'x') + "\\";
    EXPECT_EQ(ParseDosName(tooLong + "NT001.OUT").problem, NameProblem::Refused);
}

TEST(WindowsSearch, FindsTheFirstMatchInByteOrder) {
    Scratch dir;
    for (const char* name : {"SPLIT002.OUT", "Split001.out", "SPLIT01.OUT", "SPLIT0001.OUT", "NOTES.TXT"})
        dir.write(name, "12345");
    dir.mkdir("SPLITDIR.OUT");
    dir.write("LONGER-THAN-TWELVE.OUT", "x");
    dir.write(
        "\xD0\xB4"
        "001.OUT",
        "x");  // no code page 437 form: no pattern finds it
    dir.readOnly("SPLIT002.OUT", true);
    struct Case {
        std::string pattern;
        bool wildcards, directoriesToo;
        int error;
        std::string found;
    };
    const std::vector<Case> cases = {
        {"SPLIT???.OUT", true, false, 0, "SPLIT002.OUT"},  // "SPLIT" before "Split" in byte order
        {"split002.out", false, false, 0, "SPLIT002.OUT"},
        {"SPLIT*.OUT", true, false, 0, "SPLIT002.OUT"},  // SPLIT0001.OUT is past the length the record holds
        {"SPLIT0*.OUT", true, true, 0, "SPLIT002.OUT"},
        {"SPLIT*.OUT", true, true, 0, "SPLIT002.OUT"},
        {"SPLITD*", true, false, ENOENT, ""},  // a directory only when asked for
        {"SPLITD*", true, true, 0, "SPLITDIR.OUT"},
        {"LONGER*", true, false, ENOENT, ""},  // past the length the record holds
        {"?001.OUT", true, false, ENOENT, ""},
        {"NONE*.TXT", true, false, ENOENT, ""},
    };
    const std::string here = dir.here();
    for (const Case& c : cases) {
        FoundEntry found;
        EXPECT_EQ(FindDirectoryEntry(here, c.pattern, c.wildcards, c.directoriesToo, 12, found), c.error) << c.pattern;
        if (c.error == 0) {
            EXPECT_EQ(found.cp437Name, c.found) << c.pattern;
        }
    }
    FoundEntry found;
    ASSERT_EQ(FindDirectoryEntry(here, "SPLIT002.OUT", false, false, 12, found), 0);
    EXPECT_TRUE(found.readOnly);
    EXPECT_EQ(found.kind, FileKind::Regular);
    EXPECT_EQ(found.size, 5u);
    const auto age = static_cast<std::int64_t>(::time(nullptr)) - found.modified;
    EXPECT_TRUE(age >= -5 && age < 600) << found.modified;
    ASSERT_EQ(FindDirectoryEntry(here, "Split001.out", false, false, 12, found), 0);
    EXPECT_FALSE(found.readOnly);
    EXPECT_EQ(FindDirectoryEntry(Join(here, "NODIR"), "*", true, false, 12, found), ENOTDIR);
}

TEST(WindowsSearch, RemovesFilesButNotReadOnlyOnesNorDirectories) {
    Scratch dir;
    dir.write("OLD001.OUT", "x");
    dir.write("KEEP001.OUT", "x");
    dir.readOnly("KEEP001.OUT", true);
    dir.mkdir("SUB");
    const std::string here = dir.here();
    EXPECT_EQ(RemoveFile(Join(here, "KEEP001.OUT")), EACCES);
    EXPECT_TRUE(dir.exists("KEEP001.OUT"));
    EXPECT_NE(RemoveFile(Join(here, "SUB")), 0);
    EXPECT_TRUE(dir.exists("SUB"));
    EXPECT_EQ(RemoveFile(Join(here, "NONE.OUT")), ENOENT);
    EXPECT_EQ(RemoveFile(Join(here, "old001.out")), 0);
    EXPECT_FALSE(dir.exists("OLD001.OUT"));
    dir.readOnly("KEEP001.OUT", false);
    EXPECT_EQ(RemoveFile(Join(here, "KEEP001.OUT")), 0);
}

}  // namespace
}  // namespace linechop
