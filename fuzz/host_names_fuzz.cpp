// The program's names on the host: ParseDosName, LocateDosName,
// FindDirectoryEntry and MatchesPattern over arbitrary names, each against a
// model of its rules.
//  - Taking a name apart: up to its first zero byte; empty, a refused
//    character (below 32, the double quote, "+,:;<=>[]|", "*" and "?" but in
//    the last part of a search), ".." above the root and a path past the
//    host's limit are refused; a device name is a device; a drive other than
//    C: has no directory; "\" and "/" separate; "." goes, ".." takes one
//    back; a relative name starts in the working directory, and climbs above
//    it as far as the root.  An accepted name, written out again, gives the
//    same name.
//  - Looking it up in a scratch tree whose contents the target knows: an
//    exact match wins, else the first match without regard to case in byte
//    order; every directory on the way must be one (links followed); a
//    component longer than the host allows is a failed lookup.
//  - Searching a directory for a pattern: the first match in byte order
//    that is an ordinary file (or directory) and has a code page 437 form
//    short enough, an exact match first.
//  - Patterns: "*" any run, "?" any one character, case of a to z ignored.
//  - The same bytes as a typed command line: the typed spelling of a name
//    never makes a component that is not one host name.
//
// Input: the first byte picks the options (wildcards, directories in the
// search, the length cut), the rest is the name in code page 437.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_rig.h"
#include "host/cp437.h"
#include "host/directory_search.h"
#include "host/dos_names.h"

namespace {

using namespace linechop;
using fuzz::Require;
namespace fs = std::filesystem;

// ---- the scratch tree ----

enum class Entry { File, Directory, LinkToDirectory, Dangling, Loop };

// Paths below the scratch root (host names, UTF-8) and what they are.
// clang-format off
const std::map<std::string, Entry> kTree = {
    {"Notes.txt", Entry::File},
    {"NOTES.TXT", Entry::File},
    {"notes.txT", Entry::File},
    {"file", Entry::File},
    {"\303\207A.OUT", Entry::File},  // code page 437 character 128 and "A.OUT"
    {"sub", Entry::Directory},
    {"sub/x", Entry::Directory},
    {"sub/x/y.txt", Entry::File},
    {"sub/SPLIT001.OUT", Entry::File},
    {"sub/split002.out", Entry::File},
    {"Sub2", Entry::Directory},
    {"Sub2/a.OUT", Entry::File},
    {"Sub2/A.out", Entry::File},
    {"link", Entry::LinkToDirectory},  // to sub
    {"dangle", Entry::Dangling},
    {"loop", Entry::Loop},
};
// clang-format on

fuzz::ScratchDirectory scratch;

std::string MakeTree() {
    const fs::path root = scratch.path;
    for (const auto& [name, kind] : kTree) {
        const fs::path path = root / name;
        switch (kind) {
            case Entry::File: {
                FILE* f = std::fopen(path.c_str(), "w");
                if (f == nullptr) std::abort();
                std::fclose(f);
                break;
            }
            case Entry::Directory: fs::create_directory(path); break;
            case Entry::LinkToDirectory: fs::create_directory_symlink("sub", path); break;
            case Entry::Dangling: fs::create_symlink("nowhere", path); break;
            case Entry::Loop: fs::create_symlink("loop", path); break;
        }
    }
    if (::chdir(root.c_str()) != 0) std::abort();
    return root.string();
}

const std::string scratchRoot = MakeTree();

std::vector<std::string> SplitPath(const std::string& absolute) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start < absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        parts.push_back(absolute.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

const std::vector<std::string> rootComponents = SplitPath(scratchRoot);

// What a directory path below the root (components after the root) holds.
std::vector<std::string> EntriesOf(const std::string& directory) {
    std::vector<std::string> names;
    const std::string prefix = directory.empty() ? "" : directory + "/";
    for (const auto& [name, kind] : kTree) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = name.substr(prefix.size());
        if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    }
    return names;
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// The entry a wanted name picks in a directory of the tree, empty if none.
std::string Pick(const std::string& directory, const std::string& wanted) {
    std::vector<std::string> entries = EntriesOf(directory);
    if (std::find(entries.begin(), entries.end(), wanted) != entries.end()) return wanted;
    std::string best;
    for (const std::string& e : entries)
        if (SameIgnoringCase(e, wanted) && (best.empty() || e < best)) best = e;
    return best;
}

std::string Below(const std::string& directory, const std::string& entry) {
    return directory.empty() ? entry : directory + "/" + entry;
}

// The model of LocateDosName for names below the root; `start` is how the
// lookup spells the root (the working directory: "." for a relative name).
HostPath ModelLocate(const std::string& start, const std::vector<std::string>& below, bool namesDirectory) {
    HostPath result;
    std::string directory;  // the real directory reached, below the root
    std::string shown;      // the path as the lookup spells it, below the root
    for (std::size_t i = 0; i < below.size(); ++i) {
        const bool last = i + 1 == below.size();
        if (below[i].size() > NAME_MAX) {
            result.presence = Presence::LookupFailed;
            result.systemError = ENAMETOOLONG;
            return result;
        }
        std::string chosen = Pick(directory, below[i]);
        if (chosen.empty()) {
            result.presence = (last && !namesDirectory) ? Presence::Missing : Presence::DirectoryMissing;
            result.path = start + "/" + Below(shown, below[i]);
            return result;
        }
        shown = Below(shown, chosen);
        if (last && !namesDirectory) break;
        switch (kTree.at(Below(directory, chosen))) {
            case Entry::Directory: directory = Below(directory, chosen); break;
            case Entry::LinkToDirectory: directory = "sub"; break;
            case Entry::Loop:
                result.presence = Presence::LookupFailed;
                result.systemError = ELOOP;
                result.path = start + "/" + shown;
                return result;
            case Entry::File:
            case Entry::Dangling:
                result.presence = Presence::DirectoryMissing;
                result.path = start + "/" + shown;
                return result;
        }
    }
    result.presence = Presence::Found;
    result.path = shown.empty() ? start : start + "/" + shown;
    return result;
}

// ---- taking a name apart ----

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsRefused(unsigned char c, bool wildcardsAllowed) {
    if (c < 32 || c == '"') return true;
    if (std::string_view("+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos) return true;
    return (c == '*' || c == '?') && !wildcardsAllowed;
}

DosName ModelParse(std::string_view name, Wildcards wildcards) {
    DosName result;
    name = name.substr(0, name.find('\0'));
    if (name.empty()) {
        result.problem = NameProblem::Refused;
        return result;
    }
    static constexpr std::array<std::string_view, 8> kDevices = {
        "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:"};
    if (name.size() >= 5) {
        std::string head;
        for (char c : name.substr(0, 5)) head += Fold(c);
        if (std::find(kDevices.begin(), kDevices.end(), head) != kDevices.end()) {
            result.problem = NameProblem::Device;
            return result;
        }
    }
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (Fold(rest[0]) != 'C') {
            result.problem = NameProblem::NoDrive;
            return result;
        }
        rest.remove_prefix(2);
    }
    result.fromRoot = !rest.empty() && IsSeparator(rest[0]);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || IsSeparator(rest[i])) {
            parts.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string_view part = parts[k];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!result.components.empty()) {
                result.components.pop_back();
                continue;
            }
            // The working directory is the scratch root: as many steps up as it is deep.
            if (result.fromRoot || result.levelsUp == rootComponents.size()) {
                result.problem = NameProblem::Refused;
                return result;
            }
            ++result.levelsUp;
            continue;
        }
        const bool last = k + 1 == parts.size();
        for (char c : part)
            if (IsRefused(static_cast<unsigned char>(c), last && wildcards == Wildcards::InLastComponent)) {
                result.problem = NameProblem::Refused;
                return result;
            }
        result.components.push_back(Cp437ToUtf8Name(part));
    }
    const std::string_view lastPart = parts.back();
    result.namesDirectory = rest.empty() || lastPart.empty() || lastPart == "." || lastPart == "..";
    // The host path's length: "/", "." or "..", "/.." again for every further
    // step up, and "/" before every component.
    std::size_t length = result.fromRoot ? 1 : result.levelsUp == 0 ? 1 : 3 * result.levelsUp - 1;
    for (const std::string& c : result.components) length += c.size() + 1;
    if (length >= PATH_MAX) result.problem = NameProblem::Refused;
    return result;
}

// ---- patterns ----

bool ModelMatches(std::string_view name, std::string_view pattern) {
    // matches[j]: name[i..] against pattern[j..], row by row from the end.
    std::vector<char> next(pattern.size() + 1), here(pattern.size() + 1);
    next[pattern.size()] = 1;
    for (std::size_t j = pattern.size(); j-- > 0;) next[j] = pattern[j] == '*' && next[j + 1];
    for (std::size_t i = name.size(); i-- > 0;) {
        here[pattern.size()] = 0;
        for (std::size_t j = pattern.size(); j-- > 0;) {
            if (pattern[j] == '*') here[j] = here[j + 1] || next[j];
            else here[j] = (pattern[j] == '?' || Fold(pattern[j]) == Fold(name[i])) && next[j + 1];
        }
        std::swap(here, next);
    }
    return next[0];
}

// The model of FindDirectoryEntry in the scratch root.
int ModelSearch(const std::string& patternComponent, bool wildcards, bool directoriesToo, std::size_t maxLength,
                std::string& found) {
    const std::string pattern = Utf8ToCp437(patternComponent);
    std::string best;
    bool bestExact = false;
    for (const std::string& e : EntriesOf("")) {
        const std::string cp437 = Utf8ToCp437(e);
        if ((wildcards && Cp437ToUtf8Name(cp437) != e) || cp437.size() > maxLength) continue;
        const bool matches = wildcards ? ModelMatches(cp437, pattern) : SameIgnoringCase(e, patternComponent);
        if (!matches) continue;
        const Entry kind = kTree.at(e);
        const bool wanted =
            kind == Entry::File || (directoriesToo && (kind == Entry::Directory || kind == Entry::LinkToDirectory));
        if (!wanted) continue;
        const bool exact = !wildcards && e == patternComponent;
        if (bestExact) continue;
        if (exact || best.empty() || e < best) {
            best = e;
            bestExact = exact;
        }
    }
    if (best.empty()) return ENOENT;
    found = Utf8ToCp437(best);
    return 0;
}

// The name written out again: from the root, or from the working directory.
std::string Join(const DosName& name) {
    std::string out;
    if (name.fromRoot) {
        for (const std::string& c : name.components) out += "\\" + Utf8ToCp437(c);
        return out.empty() ? "\\" : out;
    }
    for (std::size_t k = 0; k < name.levelsUp; ++k) out += "..\\";
    for (const std::string& c : name.components) out += Utf8ToCp437(c) + "\\";
    if (out.empty()) return "C:";
    out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    const Wildcards wildcards = (options & 1) ? Wildcards::InLastComponent : Wildcards::Refused;

    // Patterns on their own: the name's two halves as name and pattern.
    const std::string_view whole(name);
    const std::string_view left = whole.substr(0, whole.size() / 2), right = whole.substr(whole.size() / 2);
    Require(MatchesPattern(left, right) == ModelMatches(left, right), "a pattern matches as the model's");
    if (right.find_first_of("*?") == std::string_view::npos)
        Require(MatchesPattern(left, right) == SameNameIgnoringCase(left, right), "a plain pattern is the name");

    // The same bytes as the command line typed, and the name as the program
    // has it from there: whatever bytes stand in it, every component is still
    // one host name, and so is its typed spelling.
    const TypedCommandLine typedLine = ReadTypedCommandLine(name, Utf8ToCp437(name));
    const DosName typedName = ParseDosName(FoldedName(Utf8ToCp437(name)), wildcards, typedLine);
    Require(typedName.typedComponents.size() == typedName.components.size(), "every component has its typed spelling");
    for (std::size_t k = 0; typedName.problem == NameProblem::None && k < typedName.components.size(); ++k)
        for (const std::string* c : {&typedName.components[k], &typedName.typedComponents[k]})
            Require(*c != "." && *c != ".." && c->find('/') == std::string::npos && c->find('\0') == std::string::npos,
                    "a typed component is one host name");

    const DosName parsed = ParseDosName(name, wildcards);
    const DosName model = ModelParse(name, wildcards);
    Require(parsed.problem == model.problem, "the name's problem is the model's");
    if (parsed.problem != NameProblem::None) return 0;
    Require(
        parsed.components == model.components && parsed.fromRoot == model.fromRoot && parsed.levelsUp == model.levelsUp,
        "the name starts where the model's does, with the model's components");
    Require(parsed.namesDirectory == model.namesDirectory, "naming a directory is decided as the model does");
    for (const std::string& c : parsed.components) {
        Require(!c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
                    c.find('\0') == std::string::npos,
                "a component is one host name");
        Require(Cp437ToUtf8Name(Utf8ToCp437(c)) == c, "a component comes back from code page 437");
    }
    if (wildcards == Wildcards::Refused) {
        const DosName again = ParseDosName(Join(parsed));
        Require(again.problem == NameProblem::None && again.components == parsed.components &&
                    again.fromRoot == parsed.fromRoot && again.levelsUp == parsed.levelsUp,
                "the name written out again is the same name");
    }

    // Names below the scratch root, the working directory, are looked up
    // there: relative ones that stay in it, and absolute ones that lead into it.
    const bool absoluteBelow = parsed.fromRoot && parsed.components.size() >= rootComponents.size() &&
                               std::equal(rootComponents.begin(), rootComponents.end(), parsed.components.begin());
    if (!absoluteBelow && (parsed.fromRoot || parsed.levelsUp > 0)) return 0;
    const std::vector<std::string> rest(
        parsed.components.begin() + static_cast<long>(parsed.fromRoot ? rootComponents.size() : 0),
        parsed.components.end());
    const std::string start = parsed.fromRoot ? scratchRoot : ".";
    if (wildcards == Wildcards::Refused) {
        const HostPath located = LocateDosName(parsed);
        const HostPath expected = ModelLocate(start, rest, parsed.namesDirectory);
        Require(located.presence == expected.presence, "the lookup finds what the model finds");
        if (expected.presence == Presence::Found || expected.presence == Presence::Missing)
            Require(located.path == expected.path, "the lookup's path is the model's");
        if (expected.presence == Presence::LookupFailed)
            Require(located.systemError == expected.systemError, "the lookup's failure is the model's");
    } else if (rest.size() == 1) {
        const bool directoriesToo = options & 2;
        const std::size_t maxLength = (options >> 2) % 16;
        FoundEntry found;
        std::string expectedName;
        const int status = FindDirectoryEntry(scratchRoot, rest[0], parsed.wildcards, directoriesToo, maxLength, found);
        const int expected = ModelSearch(rest[0], parsed.wildcards, directoriesToo, maxLength, expectedName);
        Require(status == expected, "the search succeeds as the model does");
        if (status == 0) Require(found.cp437Name == expectedName, "the search finds the model's entry");
    }
    return 0;
}
