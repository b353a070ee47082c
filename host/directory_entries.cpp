// A directory's entries on a Unix file system, and the removal of a file.
#include "host/directory_entries.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace linechop {

int VisitDirectoryEntries(const std::string& directory, const std::function<bool(std::string_view)>& wanted,
                          const std::function<void(std::string_view, const FoundEntry&)>& take) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return errno;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view hostName = entry->d_name;
        if (hostName == "." || hostName == ".." || !wanted(hostName)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
        FoundEntry facts;
        facts.kind = KindOf(st.st_mode);
        facts.readOnly = (st.st_mode & 0222) == 0;
        facts.size = static_cast<std::uint64_t>(st.st_size);
        facts.modified = static_cast<std::int64_t>(st.st_mtime);
        take(hostName, facts);
    }
    ::closedir(dir);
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
