// The file system's side of the directory search (host/directory_search.h):
// a directory's entries one at a time, and the removal of a file.  The Unix
// file system answers in directory_entries.cpp, Windows in
// windows_directory_entries.cpp.  Only host/ uses these.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/directory_search.h"

namespace linechop {

// Calls `wanted` with the host name of every entry of the directory but "."
// and ".."; for each it says yes to, `take` gets the entry's facts (all of
// FoundEntry but its name, symbolic links followed) where the system has
// them: an entry gone meanwhile is passed over.  0, or the errno of a
// directory that cannot be read.
int VisitDirectoryEntries(const std::string& directory, const std::function<bool(std::string_view)>& wanted,
                          const std::function<void(std::string_view, const FoundEntry&)>& take);

}  // namespace linechop
