// Names and text at the edge of the Windows system: the host's UTF-8 paths
// as the UTF-16 the system takes, and back.  Plain functions, built and
// tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linechop {

// UTF-8 as UTF-16; a malformed byte becomes U+FFFD.
std::u16string Utf16Of(std::string_view utf8);
// UTF-16 as UTF-8; half a character becomes U+FFFD.
std::string Utf8Of(std::u16string_view utf16);

// A host path for the system's calls: "/" as "\", and an absolute path
// ("C:\...", "\\server\share\...") in the form that lifts the 260-character
// limit ("\\?\C:\...", "\\?\UNC\server\share\..."), where the system takes
// the name as it is: the name layer has already taken "." and ".." out.
std::u16string SystemPath(std::string_view utf8Path);

// An absolute Windows path (UTF-8) taken apart: its root ("C:\",
// "\\server\share\") and the names after it, none of them empty.  The long
// forms ("\\?\C:\...", "\\?\UNC\server\share\...") stand for the short
// ones, and "/" separates as "\" does.  False for a path without such a
// root (a relative one, "C:NOTES", "\\server" alone).
struct RootedPath {
    std::string root;
    std::vector<std::string> components;
};
bool TakeApartAbsolutePath(std::string_view path, RootedPath& taken);

// Whether a name component means a device to the system (CON, PRN, AUX,
// NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript 1, 2 or
// 3, in any case, with or without an extension), or is one the system
// would change (a trailing dot or blank, which it drops): such a name is
// not to be made a file.
bool IsSystemDeviceName(std::string_view component);
bool EndsInDotOrBlank(std::string_view component);

}  // namespace linechop
