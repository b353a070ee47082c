// What the pieces' directory does alike on every host: the pieces' names,
// and the check of a file opened for a piece.
#include <cerrno>
#include <cstdio>

#include "host/piece_directory.h"

namespace linechop {

std::string PieceFileName(const PieceDirectory& d, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return d.prefix + digits + d.suffix;
}

PieceFile CheckedPieceFile(const PieceDirectory& d, const OpenedFile& opened) {
    PieceFile file;
    file.handle = opened.handle;
    file.systemError = opened.systemError;
    if (opened.handle < 0) return file;
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    std::uint64_t size = 0;
    if (!DescribeHandle(opened.handle, kind, identity, size) || kind != FileKind::Regular || IsTheInput(d, identity)) {
        file.isInput = kind == FileKind::Regular;
        file.systemError = kind == FileKind::Regular ? 0 : ENXIO;
        CloseHandle(opened.handle);
        file.handle = -1;
        return file;
    }
    file.truncationPending = size > 0;
    return file;
}

}  // namespace linechop
