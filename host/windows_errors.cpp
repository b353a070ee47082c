/*
 * Turns a system error code into an errno value through one switch without state, merging codes
 * that the file calls treat alike.
 */
#include "host/windows_errors.h"

#include <cerrno>

namespace linechop {

int ErrnoOfWindowsError(std::uint32_t error) {
    namespace e = windows_error;
    switch (error) {
        case 0: return 0;
        case e::FileNotFound: return ENOENT;
        // Kept apart from ENOENT, on which OpenForWriting goes on to create the file.
        case e::PathNotFound:
        case e::InvalidDrive:
        case e::NotADirectory: return ENOTDIR;
        case e::TooManyOpenFiles: return EMFILE;
        // OpenForReading takes EACCES as its cue to check whether the path is a directory.
        case e::AccessDenied:
        case e::DeletePending: return EACCES;
        case e::PrivilegeNotHeld: return EPERM;
        case e::WriteProtect: return EROFS;
        case e::SharingViolation:
        case e::LockViolation:
        case e::UserMappedFile: return EBUSY;
        case e::HandleDiskFull:
        case e::DiskFull:
        case e::DiskQuotaExceeded: return ENOSPC;
        case e::FileTooLarge: return EFBIG;
        case e::FileExists:
        case e::AlreadyExists: return EEXIST;
        case e::BrokenPipe:
        case e::NoData: return EPIPE;
        case e::DirectoryNotEmpty: return ENOTEMPTY;
        // A name the system refuses is a bad file name, as one past its
        // length is.
        case e::InvalidName:
        case e::FilenameTooLong: return ENAMETOOLONG;
        case e::CannotResolveFilename: return ELOOP;
        // ReadCutShort sets this code itself when a signal was noted before the read began.
        case e::OperationAborted: return EINTR;
        default: return EIO;
    }
}

}  // namespace linechop
