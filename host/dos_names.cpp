// Taking the program's file names apart, and finding them on the disk
// without regard to the case of a to z.
#include "host/dos_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/cp437.h"
#include "host/name_lookup.h"

namespace linechop {
namespace {

// Upper case and five characters each, because ParseDosName folds the first five bytes of a name
// and compares them whole.
constexpr std::array<std::string_view, 8> kDeviceNames = {
    "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:"};

// Characters no component may hold.
bool IsRefusedCharacter(unsigned char c) { return c < 32 || c == '"' || std::strchr("+,:;<=>[]|", c) != nullptr; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Bytes from 128 up pass unchanged, so folding cannot break a UTF-8 sequence, and accented letters
// keep their case.
char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The file system's side: where a lookup starts, what is there, the case
// variants (host/name_lookup.h).
using namespace name_lookup;

// The bytes typed for character i of the typed command line.
std::string_view TypedCharacter(const TypedCommandLine& typed, std::size_t i) {
    const std::size_t from = i == 0 ? 0 : typed.ends[i - 1];
    return std::string_view(typed.bytes).substr(from, typed.ends[i] - from);
}

// How many characters at the name's start are typed text, and from which
// character of the typed command line: the longest beginning of the name that
// is a field whole, or a field up to a "00" in it.  Nothing when no field
// gives one, or when two give the same length with different bytes.
struct TypedStart {
    std::size_t length = 0;
    std::size_t from = 0;
};

TypedStart FindTypedStart(const TypedCommandLine& typed, std::string_view name) {
    TypedStart best;
    bool ambiguous = false;
    const std::string_view line = typed.folded;
    for (std::size_t field = 0; field <= line.size();) {
        std::size_t end = line.find('/', field);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view text = line.substr(field, end - field);
        std::size_t same = 0;
        while (same < text.size() && same < name.size() && FoldLetter(name[same]) == text[same]) ++same;
        std::size_t length = same;
        if (same < text.size()) {
            length = 0;
            for (std::size_t k = std::min(same, text.size() - 1); k > 0; --k)
                if (text.compare(k, 2, "00") == 0) {
                    length = k;
                    break;
                }
        }
        if (length > 0 && length >= best.length) {
            const auto bytesOf = [&](std::size_t from) {
                const std::size_t first = from == 0 ? 0 : typed.ends[from - 1];
                return std::string_view(typed.bytes).substr(first, typed.ends[from + length - 1] - first);
            };
            if (length > best.length) {
                best = {length, field};
                ambiguous = false;
            } else if (bytesOf(field) != bytesOf(best.from)) {
                ambiguous = true;
            }
        }
        field = end + 1;
    }
    return ambiguous ? TypedStart{} : best;
}

// A character of a name that stands for one typed that code page 437 lacks:
// no wildcard, and on the disk the bytes typed.
bool IsStandIn(char c, std::string_view typedBytes) { return c == '?' && !typedBytes.empty() && typedBytes != "?"; }

// Whether the directory at `path` is there to go on from, by what
// LookForDirectory said of it; the result says why not.  A refusal to look
// (no search right, a loop of links) is the system's; anything else is a
// directory missing.
bool DirectoryThere(HostPath& result, int error) {
    if (error == 0) return true;
    result.presence = error == EACCES || error == ELOOP ? Presence::LookupFailed : Presence::DirectoryMissing;
    if (result.presence == Presence::LookupFailed) result.systemError = error;
    return false;
}

// Walks the first count components from where the name begins; the ones
// before the last given must be directories, and so must the last when
// lastIsDirectory.
HostPath Walk(const DosName& name, std::size_t count, bool lastIsDirectory) {
    HostPath result;
    result.path = StartOf(name);
    if (!DirectoryThere(result, LookForDirectory(result.path))) return result;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& wanted = name.components[i];
        const std::string& typed = name.typedComponents[i];
        const bool last = i + 1 == count;
        std::string chosen = wanted;
        if (!typed.empty() && typed != wanted && LookForEntry(Join(result.path, typed)) == 0) {
            chosen = typed;
        } else if (const int error = LookForEntry(Join(result.path, wanted)); error != 0) {
            if (error != ENOENT) {
                result.presence = Presence::LookupFailed;
                result.systemError = error;
                return result;
            }
            chosen = FindCaseVariant(result.path, wanted);
            if (chosen.empty()) {
                result.presence = (last && !lastIsDirectory) ? Presence::Missing : Presence::DirectoryMissing;
                result.path = Join(result.path, wanted);
                return result;
            }
        }
        result.path = Join(result.path, chosen);
        if (last && !lastIsDirectory) break;
        if (!DirectoryThere(result, LookForDirectory(result.path))) return result;
    }
    result.presence = Presence::Found;
    return result;
}

}  // namespace

// Uses FoldLetter as SameNameIgnoringCase does, so two names fold to the same key exactly when
// that function matches them.
std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldLetter(c);
    return folded;
}

TypedCommandLine ReadTypedCommandLine(std::string_view typed, std::string_view cp437CommandLine) {
    TypedCommandLine line;
    std::string text;
    std::size_t pos = 0;
    while (pos < typed.size()) {
        char32_t c = 0;
        const bool decoded = DecodeUtf8(typed, pos, c);
        const int code = !decoded ? -1 : c < 0x80 ? static_cast<int>(c) : Cp437FromCodePoint(c);
        text.push_back(code < 0 ? '?' : static_cast<char>(code));
        line.ends.push_back(pos);
        if (text.size() == 1 && text[0] == ' ') {  // the program drops the blanks before the first field
            text.clear();
            line.ends.clear();
            typed.remove_prefix(pos);
            pos = 0;
        }
    }
    std::string_view given = cp437CommandLine;
    while (!given.empty() && given[0] == ' ') given.remove_prefix(1);
    if (text.empty() || text != given) return {};
    line.folded = FoldedName(text);
    line.bytes = typed;
    return line;
}

DosName ParseDosName(std::string_view name, Wildcards wildcards, const TypedCommandLine& typed) {
    DosName result;
    name = name.substr(0, name.find('\0'));
    const TypedStart typedStart = FindTypedStart(typed, name);
    // The typed bytes of character i of the name; empty past its typed start.
    const auto typedAt = [&](std::size_t i) {
        return i < typedStart.length ? TypedCharacter(typed, typedStart.from + i) : std::string_view();
    };
    if (name.empty()) {
        result.problem = NameProblem::Refused;
        return result;
    }
    if (name.size() >= 5) {
        std::string head(name.substr(0, 5));
        for (char& c : head) c = FoldLetter(c);
        for (std::string_view device : kDeviceNames)
            if (head == device) {
                result.problem = NameProblem::Device;
                return result;
            }
    }
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (FoldLetter(rest[0]) != 'C') {
            result.problem = NameProblem::NoDrive;
            return result;
        }
        rest.remove_prefix(2);
    }
    result.fromRoot = !rest.empty() && IsSeparator(rest[0]);
    if (!result.fromRoot && !WorkingDirectoryIsThere()) {
        result.problem = NameProblem::NoDrive;
        return result;
    }
    result.namesDirectory = rest.empty();
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string_view part = rest.substr(start, end - start);
        bool last = end >= rest.size();
        start = end + 1;
        if (part.empty()) {
            if (last && !rest.empty()) result.namesDirectory = true;
            continue;
        }
        result.namesDirectory = last && (part == "." || part == "..");
        if (part == ".") continue;
        if (part == "..") {
            if (!result.components.empty()) {
                result.components.pop_back();
                result.typedComponents.pop_back();
                continue;
            }
            // Above the working directory: refused where that leaves the root.
            if (result.fromRoot || IsTheRoot(result.levelsUp)) {
                result.problem = NameProblem::Refused;
                return result;
            }
            ++result.levelsUp;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(part.data() - name.data());
        std::string written, typedWhole;
        for (std::size_t k = 0; k < part.size(); ++k) {
            const char c = part[k];
            const std::string_view typedBytes = typedAt(at + k);
            if (IsStandIn(c, typedBytes)) {
                written.append(typedBytes);
            } else {
                bool wildcard = c == '*' || c == '?';
                if (IsRefusedCharacter(static_cast<unsigned char>(c)) ||
                    (wildcard && !(last && wildcards == Wildcards::InLastComponent))) {
                    result.problem = NameProblem::Refused;
                    return result;
                }
                result.wildcards = result.wildcards || wildcard;
                written.append(Cp437ToUtf8Name(part.substr(k, 1)));
            }
            typedWhole.append(typedBytes);
        }
        if (const NameProblem problem = SystemProblem(written); problem != NameProblem::None) {
            result.problem = problem;
            return result;
        }
        result.components.push_back(std::move(written));
        result.typedComponents.push_back(at + part.size() <= typedStart.length ? std::move(typedWhole) : std::string());
    }
    std::size_t length = PathLength(StartOf(result));
    for (const std::string& component : result.components) length += PathLength(component) + 1;
    if (length > LongestPath()) result.problem = NameProblem::Refused;
    return result;
}

HostPath LocateDosName(const DosName& name) { return Walk(name, name.components.size(), name.namesDirectory); }

HostPath LocateParentDirectory(const DosName& name) {
    return Walk(name, name.components.empty() ? 0 : name.components.size() - 1, true);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
    return true;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy with one step back to the last "*".
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested first: the name may itself hold a *, which would otherwise match the
        // pattern's star as a plain character.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldLetter(pattern[p]) == FoldLetter(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // The last star takes one character more and the rest of the pattern is tried again.
            // For A.B.TXT against *.TXT the star grows from nothing to A, then A. and A.B, and
            // .TXT fits.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Only stars may be left over at the end: A* matches A, but A? does not.
    return p == pattern.size();
}

}  // namespace linechop
