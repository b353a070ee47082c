// The directory search and the removal of a file.
#include "host/directory_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/cp437.h"
#include "host/dos_names.h"

namespace linechop {

int FindDirectoryEntry(const std::string& directory, const std::string& patternComponent, bool wildcards,
                       bool directoriesToo, std::size_t maxLength, FoundEntry& found) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return errno;
    const std::string pattern = wildcards ? Utf8ToCp437(patternComponent) : std::string();
    std::string best;
    bool bestExact = false;
    struct stat bestStat {};
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view hostName = entry->d_name;
        if (hostName == "." || hostName == "..") continue;
        // Only names that come back unchanged from code page 437 can be named
        // by the program from a pattern; a cut name would name another file.
        // Without wildcards the entry is the one the pattern's name leads to.
        std::string cp437 = Utf8ToCp437(hostName);  // a character for every character
        if (cp437.size() > maxLength || (wildcards && Cp437ToUtf8Name(cp437) != hostName)) continue;
        bool exact = !wildcards && hostName == patternComponent;
        if (wildcards ? !MatchesPattern(cp437, pattern) : !SameNameIgnoringCase(hostName, patternComponent)) continue;
        if (bestExact || (!best.empty() && !exact && !(hostName < best))) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
        bool wanted = S_ISREG(st.st_mode) || (directoriesToo && S_ISDIR(st.st_mode));
        if (!wanted) continue;
        best = hostName;
        bestExact = exact;
        bestStat = st;
    }
    ::closedir(dir);
    if (best.empty()) return ENOENT;
    found.cp437Name = Utf8ToCp437(best);
    found.kind = KindOf(bestStat.st_mode);
    found.readOnly = (bestStat.st_mode & 0222) == 0;
    found.size = static_cast<std::uint64_t>(bestStat.st_size);
    found.modified = static_cast<std::int64_t>(bestStat.st_mtime);
    return 0;
}

int RemoveFile(const std::string& path) {
    // A file that no one may write is read-only, and read-only files are not
    // deleted, whoever asks: the user marked it to keep it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace linechop
