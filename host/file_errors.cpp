// The system's errno values as the program's error numbers and status codes.
#include "host/file_errors.h"

#include <cerrno>

namespace linechop {

// Turns errno values and name problems into two separate numberings, run-time error numbers and
// status codes, through plain switches that keep no state. For the error numbers, an errno that
// reads the same for each action is settled first. Only then does the action decide, so ENOENT
// gives 53 for OpenInput but 76 for OpenOutput.
int FileErrorNumber(FileAction action, int systemError) {
    switch (systemError) {
        case ENAMETOOLONG: return 64;
        case EMFILE:
        case ENFILE: return 67;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN: return 70;
        default: break;
    }
    switch (action) {
        case FileAction::OpenInput:
            if (systemError == ENOTDIR) return 76;
            if (systemError == EACCES || systemError == EPERM) return 75;
            return 53;
        case FileAction::OpenOutput:
            if (systemError == ENOTDIR || systemError == ENOENT) return 76;
            if (systemError == EACCES || systemError == EPERM || systemError == EROFS || systemError == EISDIR ||
                systemError == ELOOP || systemError == ENXIO)
                return 75;
            // ENOSPC lands here when the open itself fails: 67, where a write gives 61.
            return 67;
        case FileAction::Write:
            if (systemError == ENOSPC || systemError == EFBIG) return 61;
#ifdef EDQUOT  // not on Windows, whose quota error is ENOSPC here
            if (systemError == EDQUOT) return 61;
#endif
            return 75;
        case FileAction::Read: return 75;
    }
    return 75;
}

// Narrower than the 61 of a write: EFBIG gives 61 there but false here, as a file at its size
// limit says nothing of the room left.
bool IsLackOfRoom(int systemError) {
#ifdef EDQUOT
    if (systemError == EDQUOT) return true;
#endif
    return systemError == ENOSPC;
}

int NameErrorNumber(NameProblem problem) {
    switch (problem) {
        case NameProblem::Refused: return 64;
        case NameProblem::Device:
        case NameProblem::NoDrive: return 68;
        // Leaves for the 0 below, which means no error.
        case NameProblem::None: break;
    }
    return 0;
}

std::int16_t StatusCode(int systemError) {
    switch (systemError) {
        case ENOENT: return kStatusFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return kStatusPathNotFound;
        case EMFILE:
        case ENFILE: return kStatusTooManyOpen;
        // An errno of 0 ends here too, so call this only after a failure.
        default: return kStatusAccessDenied;
    }
}

std::int16_t StatusCode(NameProblem problem) {
    switch (problem) {
        case NameProblem::Refused: return kStatusPathNotFound;
        case NameProblem::Device: return kStatusAccessDenied;
        case NameProblem::NoDrive: return kStatusInvalidDrive;
        case NameProblem::None: break;
    }
    return 0;
}

}  // namespace linechop
