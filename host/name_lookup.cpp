// The program's names on a Unix file system: relative names relative to
// the working directory itself ("." and ".." climbed one at a time), every
// component looked up by the system and, where it is not there as written,
// by a scan of its directory for a case variant.
#include "host/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

namespace linechop::name_lookup {

bool WorkingDirectoryIsThere() {
    struct stat here {};
    return !(::fstatat(AT_FDCWD, "", &here, AT_EMPTY_PATH) == 0 && here.st_nlink == 0);
}

bool IsTheRoot(std::size_t levelsUp) {
    DosName up;
    up.levelsUp = levelsUp;
    struct stat root {
    }, here{};
    return ::stat("/", &root) == 0 && ::stat(StartOf(up).c_str(), &here) == 0 && root.st_dev == here.st_dev &&
           root.st_ino == here.st_ino;
}

NameProblem SystemProblem(std::string_view) { return NameProblem::None; }

std::size_t PathLength(std::string_view path) { return path.size(); }

std::size_t LongestPath() { return PATH_MAX - 1; }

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

int LookForEntry(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int LookForDirectory(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    // A directory removed while the process was in it is no directory.
    return S_ISDIR(st.st_mode) && st.st_nlink != 0 ? 0 : ENOTDIR;
}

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

}  // namespace linechop::name_lookup
