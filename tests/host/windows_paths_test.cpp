// Host paths as the Windows system takes them, and its names back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/windows_paths.h"

namespace linechop {
namespace {

// The `\\?\` prefix turns off the system's own path clean-up, so forward slashes have to become
// backslashes first; letter case stays. A share trades its two leading backslashes for `\\?\UNC\`,
// and a path already prefixed is not prefixed twice. `C:relative` depends on the drive's current
// directory, so it passes through unchanged.
TEST(WindowsPaths, TakeTheLongFormForAbsolutePathsOnly) {
    struct Case {
        std::string path;
        std::u16string system;
    };
    const Case cases[] = {
        {"C:\\DATA\\NOTES.TXT", u"\\\\?\\C:\\DATA\\NOTES.TXT"},
        {"c:/data/notes.txt", u"\\\\?\\c:\\data\\notes.txt"},
        {"\\\\server\\share\\NT001.OUT", u"\\\\?\\UNC\\server\\share\\NT001.OUT"},
        {"\\\\?\\C:\\already", u"\\\\?\\C:\\already"},
        {"NT001.OUT", u"NT001.OUT"},
        {"out\\NT001.OUT", u"out\\NT001.OUT"},
        {"C:relative", u"C:relative"},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemPath(c.path), c.system) << c.path;
}

// The root comes back without the long-form prefix and ends in a backslash; doubled or trailing
// separators add no empty names. A server without a share, or a leading backslash without a drive,
// is not absolute.
TEST(WindowsPaths, AbsolutePathsTakenApartIntoRootAndNames) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string path;
        bool absolute;
        std::string root;
        Names components;
    };
    const Case cases[] = {
        {"C:\\", true, "C:\\", {}},
        {"Z:\\work\\data", true, "Z:\\", {"work", "data"}},
        {"c:/work//data/", true, "c:\\", {"work", "data"}},
        {"\\\\server\\share", true, "\\\\server\\share\\", {}},
        {"\\\\server\\share\\dir\\sub", true, "\\\\server\\share\\", {"dir", "sub"}},
        {"\\\\?\\C:\\long\\way", true, "C:\\", {"long", "way"}},
        {"\\\\?\\UNC\\server\\share\\dir", true, "\\\\server\\share\\", {"dir"}},
        {"\\\\server", false, "", {}},
        {"C:relative", false, "", {}},
        {"relative\\dir", false, "", {}},
        {"\\rooted", false, "", {}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        RootedPath taken;
        ASSERT_EQ(TakeApartAbsolutePath(c.path, taken), c.absolute) << c.path;
        // For a refused path only the result counts; what is left in `taken` is not checked.
        if (!c.absolute) continue;
        EXPECT_EQ(taken.root, c.root) << c.path;
        EXPECT_EQ(taken.components, c.components) << c.path;
    }
}

TEST(WindowsPaths, CarryCodePage437NamesAsUtf16AndBack) {
    // A name typed in code page 437 reaches the disk as its glyphs: the
    // host path is UTF-8, the system's name UTF-16, and back again.
    const std::string typed = "\x82t\xe9\xb0.TXT";  // é t Θ ░
    const std::string hostName = Cp437ToUtf8Name(typed);
    const std::u16string wide = Utf16Of(hostName);
    EXPECT_EQ(wide, u"\u00e9t\u0398\u2591.TXT");
    EXPECT_EQ(Utf8Of(wide), hostName);
    EXPECT_EQ(Utf8ToCp437(Utf8Of(wide)), typed);
    // Beyond the first plane, a pair; broken bytes and lone halves replaced.
    EXPECT_EQ(Utf16Of("\xf0\x9f\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf8Of(u"\U0001F600"), "\xf0\x9f\x98\x80");
    // 0xFF occurs nowhere in UTF-8, so it alone becomes U+FFFD and its neighbours stay.
    EXPECT_EQ(Utf16Of("a\xffz"), u"a\uFFFDz");
    // 0xD83D needs a low half after it; `z` is none, and must survive the replacement.
    EXPECT_EQ(Utf8Of(std::u16string{u'a', char16_t(0xD83D), u'z'}), "a\xef\xbf\xbdz");
}

// Case, an extension and blanks before the dot do not matter: `NUL .X` is still NUL. The
// superscript digits ² and ¹ count as port digits.
TEST(WindowsPaths, KnowTheNamesTheSystemTakesForDevicesOrChanges) {
    for (const char* name :
         {"CON", "con", "NUL.TXT", "aux", "Prn.out", "COM1", "lpt9.doc", "NUL .X", "COM\xC2\xB2", "lpt\xC2\xB9.txt"})
        EXPECT_TRUE(IsSystemDeviceName(name)) << name;
    // A port takes exactly one digit. The last name shares its lead byte 0xC2 with the
    // superscripts, so the second byte decides.
    for (const char* name :
         {"CONS", "NT001.OUT", "COM", "COM10", "LPTX", "NULL", "XCON", "COM\xC2\xB2X", "COM\xC2\xB4"})
        EXPECT_FALSE(IsSystemDeviceName(name)) << name;
    // Windows drops trailing dots and blanks, so `NOTES.` would land on disk as `NOTES`.
    for (const char* name : {"NOTES.", "NOTES ", "A.TXT."}) EXPECT_TRUE(EndsInDotOrBlank(name)) << name;
    // `.` and `..` name directories, so their dots do not count.
    for (const char* name : {"NOTES.TXT", ".", "..", ""}) EXPECT_FALSE(EndsInDotOrBlank(name)) << name;
}

}  // namespace
}  // namespace linechop
