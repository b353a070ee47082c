// Taking the program's file names apart, and finding them on the disk
// without regard to the case of a to z.
#include "host/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/cp437.h"

namespace linechop {
namespace {

constexpr std::array<std::string_view, 8> kDeviceNames = {
    "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:"};

// Characters no component may hold.
bool IsRefusedCharacter(unsigned char c) { return c < 32 || c == '"' || std::strchr("+,:;<=>[]|", c) != nullptr; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Whether the directory that `path` names is the root: the step up from it
// that a name asks for would leave the drive.  A directory that cannot be
// looked at is taken not to be: the lookup then meets the same refusal.
bool IsRoot(const std::string& path) {
    struct stat root {
    }, here{};
    return ::stat("/", &root) == 0 && ::stat(path.c_str(), &here) == 0 && root.st_dev == here.st_dev &&
           root.st_ino == here.st_ino;
}

// Whether the working directory is gone (removed while the process was in
// it): a relative name then has no directory to be in.
bool WorkingDirectoryRemoved() {
    struct stat here {};
    return ::fstatat(AT_FDCWD, "", &here, AT_EMPTY_PATH) == 0 && here.st_nlink == 0;
}

// Where a name's lookup begins: "/", ".", or ".." once for every step up.
std::string StartOf(const DosName& name) {
    if (name.fromRoot) return "/";
    if (name.levelsUp == 0) return ".";
    std::string path = "..";
    for (std::size_t k = 1; k < name.levelsUp; ++k) path += "/..";
    return path;
}

std::string Join(const std::string& directory, const std::string& entry) {
    std::string path;
    path.reserve(directory.size() + entry.size() + 1);
    if (directory != "/") path.append(directory);
    path.push_back('/');
    path.append(entry);
    return path;
}

// The entry of directory that matches name without regard to case, the
// first in byte order; empty when none does (or the directory cannot be read).
std::string FindCaseVariant(const std::string& directory, const std::string& name) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (SameNameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    ::closedir(dir);
    return best;
}

// Walks the first count components from where the name begins; the ones
// before the last given must be directories, and so must the last when
// lastIsDirectory.
HostPath Walk(const DosName& name, std::size_t count, bool lastIsDirectory) {
    HostPath result;
    result.path = StartOf(name);
    struct stat st {};
    if (::stat(result.path.c_str(), &st) != 0) {
        result.presence = errno == EACCES || errno == ELOOP ? Presence::LookupFailed : Presence::DirectoryMissing;
        if (result.presence == Presence::LookupFailed) result.systemError = errno;
        return result;
    }
    if (!S_ISDIR(st.st_mode) || st.st_nlink == 0) {  // the working directory removed since
        result.presence = Presence::DirectoryMissing;
        return result;
    }
    const std::vector<std::string>& components = name.components;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& wanted = components[i];
        bool last = i + 1 == count;
        std::string chosen = wanted;
        if (::lstat(Join(result.path, wanted).c_str(), &st) != 0) {
            if (errno != ENOENT) {
                result.presence = Presence::LookupFailed;
                result.systemError = errno;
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
        if (::stat(result.path.c_str(), &st) != 0) {
            if (errno == EACCES || errno == ELOOP) {
                result.presence = Presence::LookupFailed;
                result.systemError = errno;
            } else {
                result.presence = Presence::DirectoryMissing;
            }
            return result;
        }
        if (!S_ISDIR(st.st_mode)) {
            result.presence = Presence::DirectoryMissing;
            return result;
        }
    }
    result.presence = Presence::Found;
    return result;
}

}  // namespace

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldLetter(c);
    return folded;
}

DosName ParseDosName(std::string_view name, Wildcards wildcards) {
    DosName result;
    name = name.substr(0, name.find('\0'));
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
    if (!result.fromRoot && WorkingDirectoryRemoved()) {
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
                continue;
            }
            // Above the working directory: refused where that leaves the root.
            if (result.fromRoot || IsRoot(StartOf(result))) {
                result.problem = NameProblem::Refused;
                return result;
            }
            ++result.levelsUp;
            continue;
        }
        for (char c : part) {
            bool wildcard = c == '*' || c == '?';
            if (IsRefusedCharacter(static_cast<unsigned char>(c)) ||
                (wildcard && !(last && wildcards == Wildcards::InLastComponent))) {
                result.problem = NameProblem::Refused;
                return result;
            }
        }
        result.components.push_back(Cp437ToUtf8Name(part));
    }
    std::size_t length = StartOf(result).size();
    for (const std::string& component : result.components) length += component.size() + 1;
    if (length >= PATH_MAX) result.problem = NameProblem::Refused;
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
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldLetter(pattern[p]) == FoldLetter(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace linechop
