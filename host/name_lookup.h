// The file system's side of the program's names: what taking a name apart
// and looking it up (host/dos_names.cpp) ask of the system.  The Unix file
// system answers in name_lookup.cpp, Windows in windows_name_lookup.cpp.
// Only host/ uses these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/dos_names.h"

namespace linechop::name_lookup {

// Whether relative names have a working directory to be in: it may have
// been removed while the process was in it.
bool WorkingDirectoryIsThere();
// Whether the directory `levelsUp` steps above the working directory is the
// root, so that one more step up would leave the drive.  A directory that
// cannot be looked at is taken not to be: the lookup meets the same refusal.
bool IsTheRoot(std::size_t levelsUp);
// What the system itself refuses in a component that the program's rules
// let through (a host name, UTF-8): nothing on Unix; on Windows a name the
// system takes for a device (CON, NUL, COM1, ...: Device) and one it would
// change (a trailing dot or blank, which it drops: Refused).
NameProblem SystemProblem(std::string_view component);
// The length of a host path as the system counts it against its limit,
// and that limit.
std::size_t PathLength(std::string_view path);
std::size_t LongestPath();

// Where a name's lookup begins (host/dos_names.h, HostPath), and a path
// one entry further.
std::string StartOf(const DosName& name);
std::string Join(const std::string& directory, const std::string& entry);
// 0 when the system has an entry at path (a symbolic link counts, wherever
// it leads), else the errno: ENOENT when there is none.
int LookForEntry(const std::string& path);
// 0 when path is a directory (links followed), ENOTDIR when it is
// something else, else the errno.
int LookForDirectory(const std::string& path);
// The entry of the directory that matches name without regard to case, the
// first in byte order; empty when none does, or where the file system
// itself already ignores case.
std::string FindCaseVariant(const std::string& directory, const std::string& name);

}  // namespace linechop::name_lookup
