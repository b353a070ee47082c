// The Windows system's error codes (GetLastError) as the errno values that
// the file calls report everywhere, so that the program's error numbers
// (file_errors.h) come out of one table on both systems.  A plain function,
// with the codes written out here: it builds and is tested on every system.
#pragma once

#include <cstdint>

namespace linechop {

// The codes the table names (the values of <winerror.h>; windows_files.cpp
// checks them).
namespace windows_error {
inline constexpr std::uint32_t FileNotFound = 2, PathNotFound = 3, TooManyOpenFiles = 4, AccessDenied = 5,
                               InvalidDrive = 15, WriteProtect = 19, SharingViolation = 32, LockViolation = 33,
                               HandleDiskFull = 39, FileExists = 80, BrokenPipe = 109, DiskFull = 112,
                               InvalidName = 123, DirectoryNotEmpty = 145, AlreadyExists = 183, FilenameTooLong = 206,
                               FileTooLarge = 223, NoData = 232, NotADirectory = 267, OperationAborted = 995,
                               DeletePending = 303, UserMappedFile = 1224, DiskQuotaExceeded = 1295,
                               PrivilegeNotHeld = 1314, CannotResolveFilename = 1921;
}  // namespace windows_error

// The errno of a Windows error code: a missing directory on the way is
// ENOTDIR, a sharing or lock violation EBUSY, no room ENOSPC, a read cut
// short for a signal EINTR, and a code the table does not know EIO.
int ErrnoOfWindowsError(std::uint32_t error);

}  // namespace linechop
