// The directory search of the system utilities, and the removal of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/file_calls.h"

namespace linechop {

// One directory entry found by a search.
struct FoundEntry {
    std::string cp437Name;
    FileKind kind = FileKind::Other;
    bool readOnly = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
};

// The first entry, in byte order of the host names, of directory that
// matches the pattern (the last component of a DosName, and whether it holds
// wildcards; exact match first when it has none) and is an ordinary file (or
// a directory, when directoriesToo).  Names longer than maxLength characters
// are passed over, and so are names that have no code page 437 form unless
// the pattern is no wildcard: the program names them by the typed spelling.
// 0 when one was found, else the errno of the failure (ENOENT when nothing
// matched).
int FindDirectoryEntry(const std::string& directory, const std::string& patternComponent, bool wildcards,
                       bool directoriesToo, std::size_t maxLength, FoundEntry& found);

// The removal of a file (never a directory): 0 or the errno.  A read-only
// file (on Unix no write permission for anyone, on Windows the read-only
// attribute) is refused with EACCES: the program removes no file that the
// user marked to keep.
int RemoveFile(const std::string& path);

}  // namespace linechop
