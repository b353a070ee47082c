/*
 * Decides from the environment and the terminfo files whether the terminal can be used and whether
 * its text is UTF-8. CursorPlacementProblem checks the name, ReadEntry finds the compiled entry
 * along TerminfoDirectories, and HasCursorAddress looks up one capability in its bytes. Doubt
 * counts in the terminal's favour: besides a missing or "dumb" name, just a definite No gives a
 * message. LocaleIsUtf8 is separate and asks the C library first, then falls back on the locale's
 * name.
 */
#include "host/terminal_caps.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace linechop {
namespace {

// Drops "-" and "_" and folds capitals, so the spellings agree: "en_US.UTF-8" becomes "enus.utf8",
// which matches.
bool NamesUtf8(std::string_view name) {
    std::string folded;
    for (char c : name)
        if (c != '-' && c != '_') folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return folded.find("utf8") != std::string::npos;
}

// The first of the variables that is set and not empty.
const char* LocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

// The directories a terminfo entry is looked for in, in the order the
// terminal library looks.
std::vector<std::string> TerminfoDirectories() {
    std::vector<std::string> dirs;
    if (const char* own = std::getenv("TERMINFO"); own && *own) dirs.push_back(own);
    if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
        std::string_view rest(list);
        for (;;) {
            const std::size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            // An empty element stands for the system directories, so "/opt/ti:" gives /opt/ti and
            // then those three. A list with no empty element replaces them.
            if (dir.empty()) dirs.insert(dirs.end(), system.begin(), system.end());
            else dirs.emplace_back(dir);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else {
        dirs.insert(dirs.end(), system.begin(), system.end());
    }
    return dirs;
}

// The first file that opens is the answer, even if its contents later prove unreadable; further
// directories are not tried. The name must not be empty, which the caller has checked.
bool ReadEntry(const std::string& term, std::string& entry) {
    static const char kHex[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    const std::string letter(1, term[0]);
    // Databases name the subdirectory by the first letter or by its hexadecimal code: "xterm" is
    // looked for under "x" and then "78".
    const std::string hex = {kHex[first >> 4], kHex[first & 15]};
    for (const std::string& dir : TerminfoDirectories()) {
        for (const std::string& sub : {letter, hex}) {
            std::ifstream in(dir + "/" + sub + "/" + term, std::ios::binary);
            if (!in) continue;
            entry.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return true;
        }
    }
    return false;
}

// Unknown is kept apart from No because No alone turns a terminal away.
enum class Answer { Yes, No, Unknown };

// The compiled entry: a header of six little-endian shorts (magic, the sizes
// of the names, booleans, numbers, string offsets and string table), then
// those parts; numbers are 2 bytes long, or 4 in the extended format.
Answer HasCursorAddress(const std::string& entry) {
    constexpr int kCursorAddress = 10;  // the eleventh string capability
    // The sign matters: bytes FF FF read as -1 and FE FF as -2. Reading past the end also gives
    // -1, so a cut-off header is caught by the tests for negative sizes.
    auto shortAt = [&](std::size_t at) -> int {
        if (at + 2 > entry.size()) return -1;
        return static_cast<std::int16_t>(static_cast<unsigned char>(entry[at]) |
                                         static_cast<unsigned char>(entry[at + 1]) << 8);
    };
    const int magic = shortAt(0);
    const std::size_t numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    const int names = shortAt(2), booleans = shortAt(4), numbers = shortAt(6), strings = shortAt(8);
    if (numberSize == 0 || names < 0 || booleans < 0 || numbers < 0 || strings < 0) return Answer::Unknown;
    std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
    // Numbers begin at an even offset. With 20 bytes of names and 5 booleans, 12 + 25 = 37 becomes
    // 38; three 2-byte numbers then put the string offsets at 44 and the wanted one at 64.
    at += at % 2;
    at += static_cast<std::size_t>(numbers) * numberSize;
    // An entry may list fewer strings than exist; those beyond its count are absent.
    if (strings <= kCursorAddress) return Answer::No;
    const int offset = shortAt(at + 2 * kCursorAddress);
    // Here -1 has two meanings, so the length tells a truncated entry from a capability marked
    // absent.
    if (offset == -1 && at + 2 * kCursorAddress + 2 > entry.size()) return Answer::Unknown;
    return offset >= 0 ? Answer::Yes : Answer::No;  // -1 absent, -2 cancelled
}

}  // namespace

bool LocaleIsUtf8() {
    // A separate locale object leaves the process's own locale as it was. A null result, as for a
    // locale not installed, leads to the test by name.
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        // Compared before freelocale, since the returned string may not outlive the locale.
        const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
        freelocale(locale);
        return utf8;
    }
    return NamesUtf8(LocaleName());
}

std::string CursorPlacementProblem(const char* term) {
    if (term == nullptr || *term == '\0') return "TERM is not set: the terminal must be able to place the cursor";
    const std::string name = term;
    if (name == "dumb") return "TERM=dumb: the terminal must be able to place the cursor";
    // A name with a "/" would be a path, not a name in the database.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
    std::string entry;
    if (!ReadEntry(name, entry)) return std::string();
    // Yes and Unknown both fall through to the empty string, so a damaged entry does not stop the
    // start.
    if (HasCursorAddress(entry) == Answer::No)
        return "TERM=" + name + " cannot place the cursor, which the screen needs";
    return std::string();
}

}  // namespace linechop
